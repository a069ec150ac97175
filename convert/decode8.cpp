// The 8-bit AIG pixel stream: runs over a move-to-front list of the fifteen
// most recent colour indices.
//
//   code c          operands            run length               value
//   0x10-0xFF       -                   (c & 15) + 1             recent[(c >> 4) - 1]
//   0x00-0x09       value               c + 1                    value
//   0x0A            n8, value           n + 11                   value
//   0x0B            n16, value          n + 267                  value
//   0x0C            n32, value          n + 65,803               value
//   0x0D            g8, t               (t & 15) + 16g + 17      recent[(t >> 4) - 1]
//   0x0E            g16, t              (t & 15) + 16g + 289     recent[(t >> 4) - 1]
//   0x0F            g32, t              (t & 15) + 16g + 65,841  recent[(t >> 4) - 1]
//
// Operands are little-endian; lengths wrap in 32 bits. A repeat moves its
// value to the front, a literal pushes its value in and drops the last entry.
#include <cstring>

#include "catalogue/catalogue.h"
#include "convert/convert_private.h"

namespace {

// The list lives in two registers instead of a byte array: positions 0-7 in
// lo (position 0 in the low byte), 8-14 in the low seven bytes of hi. Moving
// to the front is then a shift and a mask, with no stores for later loads to
// wait on.
struct RecentBytes {
    uint64_t lo;
    uint64_t hi;
};

constexpr RecentBytes kStartingList = {0x0706050403020100ull, 0x00FF0D0C0B0A0908ull};

// kFrontMask[p] covers bytes 0..p of one half.
constexpr uint64_t kFrontMask[8] = {
    0xFFull,           0xFFFFull,           0xFFFFFFull,           0xFFFFFFFFull,
    0xFFFFFFFFFFull,   0xFFFFFFFFFFFFull,   0xFFFFFFFFFFFFFFull,   0xFFFFFFFFFFFFFFFFull,
};

inline uint8_t RecentAt(const RecentBytes& list, uint32_t p) {
    return p < 8 ? uint8_t(list.lo >> (8 * p)) : uint8_t(list.hi >> (8 * (p - 8)));
}

// Entries 0..p-1 move one place back, the value at p takes position 0.
inline void MoveToFront(RecentBytes& list, uint32_t p, uint8_t value) {
    if (p < 8) {
        uint64_t m = kFrontMask[p];
        list.lo = (list.lo & ~m) | (((list.lo << 8) | value) & m);
    } else {
        uint64_t m = kFrontMask[p - 8];
        list.hi = (list.hi & ~m) | (((list.hi << 8) | (list.lo >> 56)) & m);
        list.lo = (list.lo << 8) | value;
    }
}

// Entries 0..13 move one place back, position 14 drops out.
inline void PushFront(RecentBytes& list, uint8_t value) {
    list.hi = ((list.hi << 8) | (list.lo >> 56)) & 0x00FFFFFFFFFFFFFFull;
    list.lo = (list.lo << 8) | value;
}

inline uint32_t U16At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Operand bytes after each code byte 0x00-0x0F.
constexpr uint8_t kOperandBytes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 5, 2, 3, 5};

// Writes count copies of value at out; out + count never passes end. Short
// runs are stored as one 16-byte block when the output has room for it: the
// bytes past the run lie inside the output and the runs that follow
// overwrite them before the picture is complete.
inline void FillRun(uint8_t* out, uint8_t* end, uint32_t count, uint8_t value) {
    if (count <= 16 && size_t(end - out) >= 16) {
        uint64_t pattern = 0x0101010101010101ull * value;
        std::memcpy(out, &pattern, 8);
        std::memcpy(out + 8, &pattern, 8);
        return;
    }
    std::memset(out, value, count);
}

// Produces pixelCount pixels into out; ResultBadFormat when the stream runs out.
Result DecodeRuns8(uint8_t* out, uint32_t pixelCount, const uint8_t* in, const uint8_t* inEnd) {
    RecentBytes list = kStartingList;
    uint8_t* const end = out + pixelCount;
    while (out != end) {
        if (in == inEnd) return ResultBadFormat;
        uint32_t c = *in++;
        uint32_t length;
        uint8_t value;
        if (c >= 0x10) {
            uint32_t p = (c >> 4) - 1;
            length = (c & 15) + 1;
            value = RecentAt(list, p);
            MoveToFront(list, p, value);
        } else {
            if (size_t(inEnd - in) < kOperandBytes[c]) return ResultBadFormat;
            if (c <= 0x09) {
                length = c + 1;
                value = in[0];
                in += 1;
                PushFront(list, value);
            } else if (c <= 0x0C) {
                if (c == 0x0A) {
                    length = in[0] + 11u;
                    value = in[1];
                } else if (c == 0x0B) {
                    length = U16At(in) + 267u;
                    value = in[2];
                } else {
                    length = U32At(in) + 65803u;
                    value = in[4];
                }
                in += kOperandBytes[c];
                PushFront(list, value);
            } else {
                uint32_t g, base;
                if (c == 0x0D) {
                    g = in[0];
                    base = 17;
                } else if (c == 0x0E) {
                    g = U16At(in);
                    base = 289;
                } else {
                    g = U32At(in);
                    base = 65841;
                }
                uint32_t t = in[kOperandBytes[c] - 1];
                in += kOperandBytes[c];
                // Our choice: a t naming position -1 is a fault in the
                // stream, not a position of the list. The decode stops there.
                if ((t >> 4) == 0) return ResultBadFormat;
                uint32_t p = (t >> 4) - 1;
                length = (t & 15) + 16 * g + base;
                value = RecentAt(list, p);
                MoveToFront(list, p, value);
            }
        }
        uint32_t left = uint32_t(end - out);
        if (length > left) length = left;
        FillRun(out, end, length, value);
        out += length;
    }
    return ResultOk;
}

}  // namespace

Result DecodeAig8(uint8_t* pixelArea, const uint8_t* member, uint32_t memberLength) {
    if (memberLength < kAigHeaderBytes) return ResultBadFormat;
    uint32_t width = U16At(member + 8);
    uint32_t height = U16At(member + 10);
    uint32_t pixelCount = width * height;   // at most 65,535 squared: fits
    uint32_t stride = RowStride(width, 8);
    const uint8_t* in = member + kAigHeaderBytes;
    const uint8_t* inEnd = member + memberLength;

    // Our choice: a picture without rows asks for no staging buffer, so it
    // cannot fail for want of memory.
    if (stride == width || height == 0) return DecodeRuns8(pixelArea, pixelCount, in, inEnd);

    FixedBuffer staging;
    if (!staging.Allocate(pixelCount)) return ResultNoMemory;
    Result result = DecodeRuns8(staging.Data(), pixelCount, in, inEnd);
    if (result == ResultOk) CopyRowsPadded(pixelArea, stride, staging.Data(), width, height);
    return result;
}
