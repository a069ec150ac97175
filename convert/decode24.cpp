// The 24-bit AIG pixel stream: literal pixels and references into a
// move-to-front list of the 128 most recent pixels, all black at the start.
//
//   code c          operands                    meaning
//   0x00            n32, pixel                  pixel n times, enters the list
//   0x01            k8, k pixels                each pixel once, each enters the list
//   0x02-0x7F       pixel                       pixel c times, enters the list
//   0x80-0x9F       d [, n32 when count is 0]   recent[d & 127], 2(c & 31) + (d >> 7) times
//   0xA0-0xFF       -                           recent[c & 31], (c >> 5) & 3 times
//
// A pixel is three bytes in BMP order (blue, green, red). Operands are
// little-endian, arithmetic is 32-bit. A referenced pixel moves to the front;
// a pixel entering the list drops the last entry.
#include <cstring>

#include "convert/convert.h"
#include "convert/convert_private.h"

namespace {

constexpr uint32_t kRecentCount = 128;
// The list is a window of a longer array that slides down by one slot for
// every pixel entering it, so a literal is one store instead of a shift of 127
// entries. When the window reaches the bottom it is copied back to the top:
// once per kSlackSlots literals.
constexpr uint32_t kSlackSlots = 1024;

struct RecentPixels {
    uint32_t slots[kSlackSlots + kRecentCount];   // pixels in the low three bytes
    uint32_t head;                                // position 0 is slots[head]

    // Only the window is read before it is written.
    void Clear() {
        std::memset(slots + kSlackSlots, 0, kRecentCount * sizeof slots[0]);
        head = kSlackSlots;
    }
    // Makes room for n pixels to enter without moving the window.
    void Reserve(uint32_t n) {
        if (head >= n) return;
        std::memmove(slots + kSlackSlots, slots + head, kRecentCount * sizeof slots[0]);
        head = kSlackSlots;
    }
    void Enter(uint32_t pixel) {
        Reserve(1);
        slots[--head] = pixel;
    }
    // Entries 0..index-1 move one place back; the pixel at index comes first.
    // memmove: references reach deep into the list in drawn pictures, and
    // the library's wide copy beats any loop of ours over tens of entries.
    // Also measured and found no faster: aligned groups of four shifted in
    // vector registers, and a list of position bytes moved without a branch
    // (the pixels staying put), which trades the copy's mispredicted size
    // ladder for some ninety instructions per reference.
    uint32_t MoveToFront(uint32_t index) {
        uint32_t* s = slots + head;
        uint32_t pixel = s[index];
        std::memmove(s + 1, s, index * sizeof *s);
        s[0] = pixel;
        return pixel;
    }
};

// The three bytes at in; one wide load when a fourth byte is there to read.
inline uint32_t LoadPixel(const uint8_t* in, const uint8_t* inEnd) {
    if (inEnd - in >= 4) {
        return LoadLe32(in) & 0xFFFFFFu;
    }
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
}

// One pixel at out. Where the output has a fourth byte it is stored too: it
// belongs to the next pixel, which overwrites it.
inline void StorePixel(uint8_t* out, uint8_t* end, uint32_t pixel) {
    if (end - out >= 4) {
        StoreLe32(out, pixel);
        return;
    }
    out[0] = uint8_t(pixel);
    out[1] = uint8_t(pixel >> 8);
    out[2] = uint8_t(pixel >> 16);
}

// count copies of pixel at out, eight pixels (three 64-bit words) at a time.
// The last block may run past the run but never past end; what follows
// overwrites it.
inline void FillPixels(uint8_t* out, uint8_t* end, uint32_t count, uint32_t pixel) {
    if (count == 1) {
        StorePixel(out, end, pixel);
        return;
    }
    uint64_t p = pixel;
    uint64_t w0 = p | p << 24 | p << 48;
    uint64_t w1 = p >> 16 | p << 8 | p << 32 | p << 56;
    uint64_t w2 = p >> 8 | p << 16 | p << 40;
    for (; count >= 8; count -= 8, out += 24) {
        StoreLe64(out, w0);
        StoreLe64(out + 8, w1);
        StoreLe64(out + 16, w2);
    }
    if (count == 0) return;
    if (end - out >= 24) {
        StoreLe64(out, w0);
        StoreLe64(out + 8, w1);
        StoreLe64(out + 16, w2);
        return;
    }
    for (; count > 0; --count, out += 3) StorePixel(out, end, pixel);
}

// Sixteen copies of pixel at out, which has room for them (48 bytes). Runs
// of up to sixteen pixels are written so, whatever their length; the runs
// that follow overwrite the excess.
inline void FillBlock(uint8_t* out, uint32_t pixel) {
    uint64_t p = pixel;
    uint64_t w0 = p | p << 24 | p << 48;
    uint64_t w1 = p >> 16 | p << 8 | p << 32 | p << 56;
    uint64_t w2 = p >> 8 | p << 16 | p << 40;
    StoreLe64(out, w0);
    StoreLe64(out + 8, w1);
    StoreLe64(out + 16, w2);
    StoreLe64(out + 24, w0);
    StoreLe64(out + 32, w1);
    StoreLe64(out + 40, w2);
}

// Produces pixelCount pixels into out; ResultBadFormat when the stream runs
// out before the picture, or inside a group.
Result DecodeRuns24(uint8_t* out, uint32_t pixelCount, const uint8_t* in, const uint8_t* inEnd) {
    RecentPixels recent;
    recent.Clear();
    uint8_t* const end = out + size_t(pixelCount) * 3;
    // Below these the stream holds a whole code of the forms taken here
    // (at most six bytes, and a 4-byte load of a literal's pixel) and the
    // output a whole 48-byte block, so those codes need no bounds test.
    const uint8_t* const inSafe = inEnd - in > 8 ? inEnd - 8 : in;
    uint8_t* const outSafe = end - out > 48 ? end - 48 : out;
    for (;;) {
        while (in < inSafe && out < outSafe) {
            uint32_t c = in[0];
            uint32_t count, pixel;
            if (c >= 0x80) {
                // Both reference forms on one path: they differ only in
                // where count and index come from.
                uint32_t d = in[1];
                bool oneByte = c >= 0xA0;
                count = oneByte ? (c >> 5) & 3 : 2 * (c & 31) + (d >> 7);
                uint32_t index = oneByte ? c & 31 : d & 127;
                in += oneByte ? 1 : 2;
                if (count == 0) {
                    count = LoadLe32(in);
                    in += 4;
                }
                pixel = recent.MoveToFront(index);
            } else if (c >= 0x02) {
                count = c;
                pixel = LoadLe32(in + 1) & 0xFFFFFFu;
                in += 4;
                recent.Enter(pixel);
            } else {
                break;
            }
            if (count <= 16) {
                FillBlock(out, pixel);
                out += 3 * count;
            } else {
                size_t room = size_t(end - out) / 3;
                if (count > room) count = uint32_t(room);
                FillPixels(out, end, count, pixel);
                out += size_t(count) * 3;
            }
        }
        if (out == end) break;
        if (in == inEnd) return ResultBadFormat;
        uint32_t left = uint32_t(size_t(end - out) / 3);
        uint32_t c = *in++;
        if (c >= 0x80) {
            uint32_t count, index;
            if (c >= 0xA0) {
                count = (c >> 5) & 3;
                index = c & 31;
            } else {
                if (in == inEnd) return ResultBadFormat;
                uint32_t d = *in++;
                count = 2 * (c & 31) + (d >> 7);
                index = d & 127;
                if (count == 0) {
                    if (inEnd - in < 4) return ResultBadFormat;
                    count = LoadLe32(in);
                    in += 4;
                }
            }
            uint32_t pixel = recent.MoveToFront(index);
            if (count > left) count = left;
            FillPixels(out, end, count, pixel);
            out += size_t(count) * 3;
        } else if (c == 0x01) {
            if (in == inEnd) return ResultBadFormat;
            uint32_t k = *in++;
            uint32_t present = uint32_t(inEnd - in) / 3 < k ? uint32_t(inEnd - in) / 3 : k;
            uint32_t n = present < left ? present : left;
            recent.Reserve(n);
            uint32_t* front = recent.slots + recent.head;
            recent.head -= n;
            // All but the group's last pixel have a fourth byte after them in
            // the stream and in the output, so they move as 4-byte words.
            for (uint32_t i = 1; i < n; ++i) {
                uint32_t raw = LoadLe32(in);
                StoreLe32(out, raw);
                *--front = raw & 0xFFFFFFu;
                in += 3;
                out += 3;
            }
            if (n != 0) {
                uint32_t pixel = LoadPixel(in, inEnd);
                *--front = pixel;
                StorePixel(out, end, pixel);
                in += 3;
                out += 3;
            }
            if (present < k) return ResultBadFormat;
            // Pixels after the one that completed the picture are still part
            // of the group; they change only a list nobody reads again.
            in += size_t(k - n) * 3;
        } else {
            uint32_t count = c;
            if (c == 0x00) {
                if (inEnd - in < 4) return ResultBadFormat;
                count = LoadLe32(in);
                in += 4;
            }
            if (inEnd - in < 3) return ResultBadFormat;
            uint32_t pixel = LoadPixel(in, inEnd);
            in += 3;
            if (count > left) count = left;
            FillPixels(out, end, count, pixel);
            out += size_t(count) * 3;
            recent.Enter(pixel);
        }
    }
    return ResultOk;
}

}  // namespace

Result DecodeAig24(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes,
                   uint8_t* pixelArea, size_t areaBytes) {
    uint32_t width = header.width;
    uint32_t height = header.height;
    uint32_t pixelCount = width * height;   // at most 65,535 squared: fits
    uint64_t pixelBytes = uint64_t(pixelCount) * 3;
    bool staged = width % 4 != 0 && height != 0;
    // Our choice: a staging buffer whose size has no 32-bit answer cannot be
    // asked for, so the picture is refused as if the allocation had failed,
    // whatever area it was given.
    if (staged && pixelBytes > 0xFFFFFFFFu) return ResultNoMemory;
    // The one check of the output: every write below lies in these rows.
    if (uint64_t(RowStride(header.width, 24)) * height > areaBytes) return ResultBadFormat;
    const uint8_t* in = stream;
    const uint8_t* inEnd = stream + streamBytes;

    // Our choice: a picture without rows asks for no staging buffer, so it
    // cannot fail for want of memory.
    if (!staged) return DecodeRuns24(pixelArea, pixelCount, in, inEnd);
    FixedBuffer staging;
    if (!staging.Allocate(uint32_t(pixelBytes))) return ResultNoMemory;
    Result result = DecodeRuns24(staging.Data(), pixelCount, in, inEnd);
    if (result == ResultOk)
        CopyRowsPadded(pixelArea, RowStride(header.width, 24), staging.Data(), 3 * width, height);
    return result;
}
