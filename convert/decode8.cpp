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
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/convert.h"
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

// The bytes of lo and hi that a move to the front from position p rewrites:
// positions 0..p.
struct FrontMasks {
    uint64_t lo[15];
    uint64_t hi[15];
};
constexpr FrontMasks MakeFrontMasks() {
    FrontMasks m{};
    for (uint32_t p = 0; p < 15; ++p) {
        m.lo[p] = p >= 7 ? ~0ull : (1ull << (8 * (p + 1))) - 1;
        m.hi[p] = p < 8 ? 0 : (1ull << (8 * (p - 7))) - 1;
    }
    return m;
}
constexpr FrontMasks kFrontMasks = MakeFrontMasks();

// Both are free of branches: the position is as good as random in a
// picture's stream, and a guessed branch would miss half the time.
inline uint8_t RecentAt(const RecentBytes& list, uint32_t p) {
    uint64_t half = p < 8 ? list.lo : list.hi;
    return uint8_t(half >> (8 * (p & 7)));
}

// Entries 0..p-1 move one place back, the value at p takes position 0.
// The value goes in last, into byte 0 which every mask clears: the rest of
// the move does not wait for it, so a repeat's value, just read from the
// list, is one operation away from the next list.
inline void MoveToFront(RecentBytes& list, uint32_t p, uint8_t value) {
    uint64_t mLo = kFrontMasks.lo[p], mHi = kFrontMasks.hi[p];
    uint64_t shiftedHi = (list.hi << 8) | (list.lo >> 56);
    uint64_t lo = (list.lo & ~mLo) | ((list.lo << 8) & mLo);
    list.hi = (list.hi & ~mHi) | (shiftedHi & mHi);
    list.lo = lo | value;
}

// Entries 0..13 move one place back, position 14 drops out. It lands in the
// top byte of hi, which no position reads and no move carries back down.
inline void PushFront(RecentBytes& list, uint8_t value) {
    list.hi = (list.hi << 8) | (list.lo >> 56);
    list.lo = (list.lo << 8) | value;
}

// The sixteen bytes at p as eight (code, value) pairs: the codes packed into
// one word, the values into another, the first pair in the low byte.
#if defined(__SSE2__)
inline void SplitPairs(const uint8_t* p, uint64_t* codes, uint64_t* values) {
    __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i zero = _mm_setzero_si128();
    __m128i even = _mm_packus_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0xFF)), zero);
    __m128i odd = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), even);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(values), odd);
}
#else
// The even bytes of v (0, 2, 4, 6) packed into its low four.
inline uint64_t PackEvenBytes(uint64_t v) {
    v &= 0x00FF00FF00FF00FFull;
    v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
    return (v | v >> 16) & 0xFFFFFFFFull;
}

inline void SplitPairs(const uint8_t* p, uint64_t* codes, uint64_t* values) {
    uint64_t a = LoadLe64(p), b = LoadLe64(p + 8);
    *codes = PackEvenBytes(a) | PackEvenBytes(b) << 32;
    *values = PackEvenBytes(a >> 8) | PackEvenBytes(b >> 8) << 32;
}
#endif

// Operand bytes after each code byte 0x00-0x0F.
constexpr uint8_t kOperandBytes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 5, 2, 3, 5};

// Sixteen copies of value. Runs are written in such blocks where the output
// has room for them: the bytes past a run lie inside the output, and the runs
// that follow overwrite them before the picture is complete.
inline void Store16(uint8_t* out, uint8_t value) {
    uint64_t pattern = 0x0101010101010101ull * value;
    std::memcpy(out, &pattern, 8);
    std::memcpy(out + 8, &pattern, 8);
}

// Writes count copies of value at out; out + count never passes end. Longer
// runs, and those too close to the end for whole blocks, go to memset.
constexpr uint32_t kWideFillBytes = 256;
inline void FillRun(uint8_t* out, uint8_t* end, uint32_t count, uint8_t value) {
    size_t blocks = (size_t(count) + 15) / 16;
    if (count <= kWideFillBytes && size_t(end - out) >= 16 * blocks) {
        for (size_t i = 0; i < blocks; ++i, out += 16) Store16(out, value);
        return;
    }
    std::memset(out, value, count);
}

// Produces pixelCount pixels into out; ResultBadFormat when the stream runs out.
Result DecodeRuns8(uint8_t* out, uint32_t pixelCount, const uint8_t* in, const uint8_t* inEnd) {
    RecentBytes list = kStartingList;
    uint8_t* const end = out + pixelCount;
    // Below these the stream holds a whole code of any form and the output a
    // whole 16-byte block, so the short codes need no cut and no bounds test.
    const uint8_t* const inSafe = inEnd - in > 6 ? inEnd - 6 : in;
    uint8_t* const outSafe = end - out > 16 ? end - 16 : out;
    while (out != end) {
        while (in < inSafe && out < outSafe) {
            // A short code takes at most two stream bytes and sixteen output
            // bytes, so this many of them in a row stay below both limits:
            // one count to test instead of two pointers.
            size_t budget = std::min(size_t(inSafe - in + 1) / 2, size_t(outSafe - out + 15) / 16);
            uint32_t c;
            for (;;) {
                c = in[0];
                if (c >= 0x10) {
                    uint32_t p = (c >> 4) - 1;
                    uint8_t value = RecentAt(list, p);
                    MoveToFront(list, p, value);
                    Store16(out, value);
                    out += (c & 15) + 1;
                    in += 1;
                } else if (c == 0x00 && budget > 8) {
                    // Single literal pixels, as noise is made of, eight codes
                    // at a time: the code bytes are the even bytes of 16, the
                    // values the odd ones. With more than eight codes of
                    // budget left, the sixteen bytes are there to read and
                    // eight output bytes to write. The leading codes that are
                    // 0x00 (n of them) go out as one word; the bytes after
                    // them are overwritten by the runs that follow. The list
                    // moves by n places at once. Every code taken here is
                    // charged to the budget like any short code.
                    uint64_t codes, values;
                    SplitPairs(in, &codes, &values);
                    while (codes == 0) {
                        // Eight in a row: the list moves by eight whole places.
                        StoreLe64(out, values);
                        list.hi = list.lo;
                        list.lo = __builtin_bswap64(values);
                        in += 16;
                        out += 8;
                        budget -= 8;
                        if (budget <= 8) break;
                        SplitPairs(in, &codes, &values);
                    }
                    if (budget > 8 && in[0] == 0x00) {
                        // n = leading zero bytes of codes (1 to 7 here).
                        uint32_t n = uint32_t(__builtin_ctzll(codes)) >> 3;
                        StoreLe64(out, values);
                        uint32_t shift = 8 * n;   // 8 to 56
                        uint64_t newest = __builtin_bswap64(values) >> (64 - shift);
                        list.hi = (list.hi << shift) | (list.lo >> (64 - shift));
                        list.lo = (list.lo << shift) | newest;
                        in += 2 * n;
                        out += n;
                        budget -= n;
                    }
                    // What ends a run of single literals is most often a
                    // short repeat: taken here, the dispatch above keeps
                    // seeing 0x00 and stays predictable. It leaves at least
                    // one code of budget for the loop to go on with.
                    if (budget > 1 && in[0] >= 0x10) {
                        uint32_t r = in[0];
                        uint32_t p = (r >> 4) - 1;
                        uint8_t value = RecentAt(list, p);
                        MoveToFront(list, p, value);
                        Store16(out, value);
                        out += (r & 15) + 1;
                        in += 1;
                        budget -= 1;
                    }
                    continue;
                } else if (c <= 0x09) {
                    uint8_t value = in[1];
                    PushFront(list, value);
                    Store16(out, value);
                    out += c + 1;
                    in += 2;
                } else {
                    break;
                }
                if (--budget == 0) break;
            }
            if (budget == 0) continue;
            if (c == 0x0A && size_t(end - out) >= 288) {
                // A literal of 11 to 266 pixels, here with room for its last
                // 32-byte block (288 bytes at most).
                uint32_t length = in[1] + 11u;
                uint8_t value = in[2];
                PushFront(list, value);
                for (uint32_t i = 0; i < length; i += 32) {
                    Store16(out + i, value);
                    Store16(out + i + 16, value);
                }
                out += length;
                in += 3;
            } else if (c == 0x0D && size_t(end - out) >= 4128) {
                // The usual long run (at most 4,112 pixels), here with room
                // for its last 32-byte block (4,128 bytes at most).
                uint32_t t = in[2];
                if ((t >> 4) == 0) break;   // left to the checked path below
                uint32_t p = (t >> 4) - 1;
                uint32_t length = (t & 15) + 16 * uint32_t(in[1]) + 17;
                uint8_t value = RecentAt(list, p);
                MoveToFront(list, p, value);
                for (uint32_t i = 0; i < length; i += 32) {
                    Store16(out + i, value);
                    Store16(out + i + 16, value);
                }
                out += length;
                in += 3;
            } else {
                break;
            }
        }
        if (out == end) break;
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
                    length = LoadLe16(in) + 267u;
                    value = in[2];
                } else {
                    length = LoadLe32(in) + 65803u;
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
                    g = LoadLe16(in);
                    base = 289;
                } else {
                    g = LoadLe32(in);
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

Result DecodeAig8(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes,
                  uint8_t* pixelArea, size_t areaBytes) {
    uint32_t width = header.width;
    uint32_t height = header.height;
    uint32_t pixelCount = width * height;   // at most 65,535 squared: fits
    uint32_t stride = RowStride(header.width, 8);
    // The one check of the output: every write below lies in these rows.
    if (uint64_t(stride) * height > areaBytes) return ResultBadFormat;
    const uint8_t* in = stream;
    const uint8_t* inEnd = stream + streamBytes;

    // Our choice: a picture without rows asks for no staging buffer, so it
    // cannot fail for want of memory.
    if (stride == width || height == 0) return DecodeRuns8(pixelArea, pixelCount, in, inEnd);

    FixedBuffer staging;
    if (!staging.Allocate(pixelCount)) return ResultNoMemory;
    Result result = DecodeRuns8(staging.Data(), pixelCount, in, inEnd);
    if (result == ResultOk) CopyRowsPadded(pixelArea, stride, staging.Data(), width, height);
    return result;
}
