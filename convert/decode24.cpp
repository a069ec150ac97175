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
//
// The plain loop keeps the list as pixels and moves them. The vector loops
// (AVX2, AVX-512 VBMI) move no pixels: the 128 pixels stay in fixed slots and
// the list is 128 slot numbers held in vector registers. A new pixel is then
// "move position 127 to the front" and takes the slot that drops out, so
// literals and references share one path without a branch. Every loop hands
// what it does not take to one checked step.
#include <cstring>
#include <new>
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define MORVU_DECODE24_VECTOR 1
#endif

#include "convert/convert.h"
#include "convert/convert_private.h"

namespace {

constexpr uint32_t kRecentCount = 128;
// The list is a window of a longer array that slides down by one slot for
// every pixel entering it, so a literal is one store instead of a shift of 127
// entries. When the window reaches the bottom it is copied back to the top:
// once per kSlackSlots literals.
constexpr uint32_t kSlackSlots = 1024;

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

// The three bytes at in; one wide load when a fourth byte is there to read.
inline uint32_t LoadPixel(const uint8_t* in, const uint8_t* inEnd) {
    if (inEnd - in >= 4) return LoadLe32(in) & 0xFFFFFFu;
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
}

// All but the last pixel of a group have a fourth byte after them.
inline uint32_t LoadGroupPixel(const uint8_t* in, uint32_t m, uint32_t n, const uint8_t* inEnd) {
    const uint8_t* at = in + size_t(m) * 3;
    return m + 1 < n ? LoadLe32(at) & 0xFFFFFFu : LoadPixel(at, inEnd);
}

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
    uint32_t MoveToFront(uint32_t index) {
        uint32_t* s = slots + head;
        uint32_t pixel = s[index];
        std::memmove(s + 1, s, index * sizeof *s);
        s[0] = pixel;
        return pixel;
    }
    // The n pixels of a group at in (n below 256) go out at out and enter
    // one after another. All but the last have a fourth byte after them in
    // the stream and in the output, so they move as 4-byte words.
    void EnterGroup(const uint8_t* in, uint32_t n, const uint8_t* inEnd, uint8_t* out, uint8_t* end) {
        if (n == 0) return;
        Reserve(n);
        uint32_t* front = slots + head;
        head -= n;
        for (uint32_t i = 1; i < n; ++i, in += 3, out += 3) {
            uint32_t raw = LoadLe32(in);
            StoreLe32(out, raw);
            *--front = raw & 0xFFFFFFu;
        }
        uint32_t pixel = LoadPixel(in, inEnd);
        *--front = pixel;
        StorePixel(out, end, pixel);
    }
};

// The list as slot numbers: position j holds pixels[order[j]]. In memory
// only between the vector loops' stretches and for the checked step.
struct SlotList {
    uint8_t order[kRecentCount];
    uint32_t pixels[kRecentCount];
    // The vector loops' scratch for groups: the order twice over.
    alignas(64) uint8_t turn[2 * kRecentCount];

    void Clear() {
        for (uint32_t i = 0; i < kRecentCount; ++i) order[i] = uint8_t(i);
        std::memset(pixels, 0, sizeof pixels);
    }
    uint32_t MoveToFront(uint32_t index) {
        uint8_t slot = order[index];
        std::memmove(order + 1, order, index);
        order[0] = slot;
        return pixels[slot];
    }
    void Enter(uint32_t pixel) { pixels[order[kRecentCount - 1]] = pixel; MoveToFront(kRecentCount - 1); }
    // Each of n pixels takes the slot at position 127 and moves it to the
    // front: after them the order has turned by n places, and pixel m sits in
    // the slot that was at position 127 - m (counted round the list).
    // As RecentPixels::EnterGroup. Of a group longer than the list only the
    // last 128 pixels stay in it.
    void EnterGroup(const uint8_t* in, uint32_t n, const uint8_t* inEnd, uint8_t* out, uint8_t* end) {
        if (n == 0) return;
        std::memcpy(out, in, size_t(n - 1) * 3);
        StorePixel(out + size_t(n - 1) * 3, end, LoadPixel(in + size_t(n - 1) * 3, inEnd));
        for (uint32_t m = n > kRecentCount ? n - kRecentCount : 0; m < n; ++m)
            pixels[order[(kRecentCount - 1 - m) % kRecentCount]] = LoadGroupPixel(in, m, n, inEnd);
        uint32_t turn = n % kRecentCount;
        uint8_t twice[2 * kRecentCount];
        std::memcpy(twice, order, kRecentCount);
        std::memcpy(twice + kRecentCount, order, kRecentCount);
        std::memcpy(order, twice + kRecentCount - turn, kRecentCount);
    }
};

// The 24-byte pattern of eight pixels, as three little-endian words.
struct PixelWords {
    uint64_t w0, w1, w2;
};
inline PixelWords SpreadPixel(uint32_t pixel) {
    uint64_t p = pixel;
    return {p | p << 24 | p << 48, p >> 16 | p << 8 | p << 32 | p << 56, p >> 8 | p << 16 | p << 40};
}
inline void Store8Pixels(uint8_t* out, const PixelWords& w) {
    StoreLe64(out, w.w0);
    StoreLe64(out + 8, w.w1);
    StoreLe64(out + 16, w.w2);
}

// count copies of pixel at out, eight pixels (three 64-bit words) at a time.
// The last block may run past the run but never past end; what follows
// overwrites it.
inline void FillPixels(uint8_t* out, uint8_t* end, uint32_t count, uint32_t pixel) {
    if (count == 1) {
        StorePixel(out, end, pixel);
        return;
    }
    PixelWords w = SpreadPixel(pixel);
    for (; count >= 8; count -= 8, out += 24) Store8Pixels(out, w);
    if (count == 0) return;
    if (end - out >= 24) {
        Store8Pixels(out, w);
        return;
    }
    for (; count > 0; --count, out += 3) StorePixel(out, end, pixel);
}

// Sixteen copies of pixel at out, which has room for them (48 bytes). Runs
// of up to sixteen pixels are written so, whatever their length; the runs
// that follow overwrite the excess.
inline void FillBlock(uint8_t* out, uint32_t pixel) {
    PixelWords w = SpreadPixel(pixel);
    Store8Pixels(out, w);
    Store8Pixels(out + 24, w);
}

// Where a decode stands, and the pixels left to produce.
struct Runs24 {
    const uint8_t* in;
    const uint8_t* inEnd;
    uint8_t* out;
    uint8_t* end;
    uint32_t Left() const { return uint32_t(size_t(end - out) / 3); }
};

// A run of count (cut to what is left) at out.
inline void FillCut(Runs24& r, uint32_t count, uint32_t pixel) {
    uint32_t left = r.Left();
    if (count > left) count = left;
    FillPixels(r.out, r.end, count, pixel);
    r.out += size_t(count) * 3;
}

// A group of code 0x01 whose count byte has been read: the pixels it holds
// (cut to what is left) go out and enter the list. Pixels after the one that
// completed the picture are still part of the group; they change only a list
// nobody reads again.
template <typename List>
Result TakeGroup(Runs24& r, List& list) {
    if (r.in == r.inEnd) return ResultBadFormat;
    uint32_t k = *r.in++;
    uint32_t present = uint32_t(r.inEnd - r.in) / 3 < k ? uint32_t(r.inEnd - r.in) / 3 : k;
    uint32_t left = r.Left();
    uint32_t n = present < left ? present : left;
    list.EnterGroup(r.in, n, r.inEnd, r.out, r.end);
    r.in += size_t(n) * 3;
    r.out += size_t(n) * 3;
    if (present < k) return ResultBadFormat;
    r.in += size_t(k - n) * 3;
    return ResultOk;
}

// One code of any form, every operand and the output's end tested: the step
// for what the fast loops leave, near either end and for rare forms.
template <typename List>
Result TakeCheckedCode24(Runs24& r, List& list) {
    if (r.in == r.inEnd) return ResultBadFormat;
    uint32_t c = *r.in++;
    if (c >= 0x80) {
        uint32_t count, index;
        if (c >= 0xA0) {
            count = (c >> 5) & 3;
            index = c & 31;
        } else {
            if (r.in == r.inEnd) return ResultBadFormat;
            uint32_t d = *r.in++;
            count = 2 * (c & 31) + (d >> 7);
            index = d & 127;
            if (count == 0) {
                if (r.inEnd - r.in < 4) return ResultBadFormat;
                count = LoadLe32(r.in);
                r.in += 4;
            }
        }
        FillCut(r, count, list.MoveToFront(index));
        return ResultOk;
    }
    if (c == 0x01) return TakeGroup(r, list);
    uint32_t count = c;
    if (c == 0x00) {
        if (r.inEnd - r.in < 4) return ResultBadFormat;
        count = LoadLe32(r.in);
        r.in += 4;
    }
    if (r.inEnd - r.in < 3) return ResultBadFormat;
    uint32_t pixel = LoadPixel(r.in, r.inEnd);
    r.in += 3;
    FillCut(r, count, pixel);
    list.Enter(pixel);
    return ResultOk;
}

// The fast loop, then the checked step, until the picture is complete or,
// in a piece that is not the last, a code might not lie wholly in it.
template <typename List, void (*TakeFastCodes)(Runs24&, List&)>
Result ContinueRuns24With(Runs24& r, List& list, bool last) {
    for (;;) {
        TakeFastCodes(r, list);
        if (r.out == r.end) return ResultOk;
        if (!last && size_t(r.inEnd - r.in) < kPieceTailBytes) return ResultOk;
        if (TakeCheckedCode24(r, list) != ResultOk) return ResultBadFormat;
    }
}

// ---- the plain loop ------------------------------------------------------

// Below these the stream holds a whole code of the forms taken here (at most
// six bytes, and a 4-byte load of a literal's pixel) and the output a whole
// 48-byte block, so those codes need no bounds test.
void TakeFastCodesPlain(Runs24& r, RecentPixels& recent) {
    const uint8_t* const inSafe = r.inEnd - r.in > 8 ? r.inEnd - 8 : r.in;
    uint8_t* const outSafe = r.end - r.out > 48 ? r.end - 48 : r.out;
    const uint8_t* in = r.in;
    uint8_t* out = r.out;
    while (in < inSafe && out < outSafe) {
        uint32_t c = in[0];
        uint32_t count, pixel;
        if (c >= 0x80) {
            // Both reference forms on one path: they differ only in where
            // count and index come from.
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
            size_t room = size_t(r.end - out) / 3;
            if (count > room) count = uint32_t(room);
            FillPixels(out, r.end, count, pixel);
            out += size_t(count) * 3;
        }
    }
    r.in = in;
    r.out = out;
}

#if MORVU_DECODE24_VECTOR
// ---- the vector loops ----------------------------------------------------

// A short code's count, position and length in the stream, without a branch.
// The 4-byte count form (a count of 0) and codes 0x00 and 0x01 are not
// taken here.
struct ShortCode24 {
    uint32_t count;
    uint32_t index;   // 127 for a literal: its slot is the one dropping out
    uint32_t advance;
    uint32_t isReference;
};
inline ShortCode24 ReadShortCode24(const uint8_t* in) {
    uint32_t c = in[0], d = in[1];
    bool reference = c >= 0x80, oneByte = c >= 0xA0;
    ShortCode24 s;
    s.count = oneByte ? (c >> 5) & 3 : reference ? 2 * (c & 31) + (d >> 7) : c;
    s.index = oneByte ? c & 31 : reference ? d & 127 : 127;
    // Reckoned with two compares at once: the walk along the stream waits on it.
    s.advance = 1 + uint32_t(c < 0xA0) + 2 * uint32_t(c < 0x80);
    s.isReference = reference;
    return s;
}

// The pixel a code writes: a reference's from its slot, a literal's from the
// stream, which then fills the slot. Chosen by a mask, not a branch: which
// of the two comes next is as good as random.
inline uint32_t TakePixel(SlotList& list, uint32_t slot, const ShortCode24& s, const uint8_t* in) {
    uint32_t mask = 0u - s.isReference;
    uint32_t pixel = (list.pixels[slot] & mask) | (LoadLe32(in + 1) & 0xFFFFFFu & ~mask);
    list.pixels[slot] = pixel;
    return pixel;
}

// A group, with its stream and output room checked, taken through the order
// written twice into turn (by the caller, from its registers): pixel m takes
// the slot at position 127 - m, and the order after the group is turn read
// from 128 - k. Returns where that is, or null when the group is too close
// to either end: the checked step takes it.
MORVU_INLINE const uint8_t* TakeRoomyGroup(Runs24& r, SlotList& list) {
    uint32_t k = r.in[1];
    if (size_t(r.inEnd - r.in) < 3 + size_t(k) * 3 || size_t(r.end - r.out) < size_t(k) * 3 + 1) return nullptr;
    const uint8_t* in = r.in + 2;
    if (k != 0) {
        std::memcpy(r.out, in, size_t(k) * 3);
        // Of a group longer than the list only the last 128 pixels stay in it.
        for (uint32_t m = k > kRecentCount ? k - kRecentCount : 0; m < k; ++m)
            list.pixels[list.turn[(kRecentCount - 1 - m) % kRecentCount]] = LoadLe32(in + size_t(m) * 3) & 0xFFFFFFu;
    }
    r.in += 2 + size_t(k) * 3;
    r.out += size_t(k) * 3;
    return list.turn + kRecentCount - k % kRecentCount;
}

// Room below which a run's first wide store (64 bytes, 21 pixels) needs no
// test, and the stream bytes a short code may read.
constexpr size_t kWideStoreBytes = 64;
constexpr uint32_t kWideStorePixels = 21;
constexpr size_t kShortCodeReadBytes = 8;

#define MORVU_AVX2 __attribute__((target("avx2")))
#define MORVU_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The rest of a run longer than one wide store, cut to what is left: more
// wide stores while they fit, the tail by the careful fill.
template <typename StoreWide>
MORVU_INLINE void FillRest(Runs24& r, uint32_t count, uint32_t pixel, const StoreWide& storeWide) {
    uint32_t left = r.Left();
    if (count > left) count = left;
    uint8_t* o = r.out + 3 * kWideStorePixels;
    uint32_t rest = count - kWideStorePixels;
    while (rest >= kWideStorePixels && size_t(r.end - o) >= kWideStoreBytes) {
        storeWide(o);
        o += 3 * kWideStorePixels;
        rest -= kWideStorePixels;
    }
    if (rest != 0) FillPixels(o, r.end, rest, pixel);
    r.out += size_t(count) * 3;
}

// The slot list in four 256-bit registers, positions 32r to 32r + 31 in l[r].
struct Avx2Order {
    __m256i l[4];
};

MORVU_AVX2 inline __m256i Iota32(uint32_t r) {
    return _mm256_add_epi8(_mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                            19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
                           _mm256_set1_epi8(char(32 * r)));
}

// l[r] moved back by one byte, its first byte from the end of prev.
MORVU_AVX2 inline __m256i ShiftInByte(__m256i cur, __m256i prev) {
    return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(cur, prev, 0x03), 15);
}

// The slot at position index in every byte.
MORVU_AVX2 inline __m256i SlotAt(const Avx2Order& o, uint32_t index) {
    __m256i bit5 = _mm256_set1_epi8(char(0 - ((index >> 5) & 1)));
    __m256i bit6 = _mm256_set1_epi8(char(0 - ((index >> 6) & 1)));
    __m256i half = _mm256_blendv_epi8(_mm256_blendv_epi8(o.l[0], o.l[1], bit5),
                                      _mm256_blendv_epi8(o.l[2], o.l[3], bit5), bit6);
    __m256i word = _mm256_permutevar8x32_epi32(half, _mm256_set1_epi32(int((index >> 2) & 7)));
    return _mm256_shuffle_epi8(word, _mm256_set1_epi8(char(index & 3)));
}

// 21 pixels and a byte as two 32-byte stores; the second begins two bytes
// into a pixel.
struct WideStoreAvx2 {
    __m256i fill, fill2;
    MORVU_AVX2 void operator()(uint8_t* at) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), fill);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), fill2);
    }
};

MORVU_AVX2 void TakeFastCodesAvx2(Runs24& state, SlotList& list) {
    // A copy the loop owns: the vector stores could alias the caller's.
    Runs24 r = state;
    if (r.inEnd - r.in <= ptrdiff_t(kShortCodeReadBytes) || r.end - r.out <= ptrdiff_t(kWideStoreBytes)) return;
    const uint8_t* const inSafe = r.inEnd - kShortCodeReadBytes;
    uint8_t* const outSafe = r.end - kWideStoreBytes;
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
                                            2, 0, 1, 2, 0, 1, 2, 0, 1);
    const __m256i spread2 = _mm256_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
                                             1, 2, 0, 1, 2, 0, 1, 2, 0);
    // Position 0 of the first register: where the moved slot goes.
    const __m256i first = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0);
    Avx2Order o;
    for (uint32_t i = 0; i < 4; ++i) o.l[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list.order + 32 * i));
    while (r.in < inSafe && r.out < outSafe) {
        uint32_t c = r.in[0];
        if (c < 0x02) {
            if (c == 0x00) break;
            for (uint32_t i = 0; i < 8; ++i)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.turn + 32 * i), o.l[i % 4]);
            const uint8_t* turned = TakeRoomyGroup(r, list);
            if (!turned) break;
            for (uint32_t i = 0; i < 4; ++i)
                o.l[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(turned + 32 * i));
            continue;
        }
        ShortCode24 s = ReadShortCode24(r.in);
        if (s.count == 0) break;
        // Positions up to index move back by one; above it they stay.
        __m256i index = _mm256_set1_epi8(char(s.index));
        __m256i slot = SlotAt(o, s.index);
        __m256i moved[4];
        for (uint32_t i = 0; i < 4; ++i) {
            __m256i stays = _mm256_cmpgt_epi8(Iota32(i), index);
            moved[i] = _mm256_blendv_epi8(ShiftInByte(o.l[i], o.l[(i + 3) % 4]), o.l[i], stays);
        }
        o.l[0] = _mm256_blendv_epi8(moved[0], slot, first);
        for (uint32_t i = 1; i < 4; ++i) o.l[i] = moved[i];
        uint32_t pixel = TakePixel(list, uint32_t(_mm256_cvtsi256_si32(slot)) & 0xFF, s, r.in);
        r.in += s.advance;
        // 32 bytes twice: the first 21 pixels of the run.
        __m256i pixels = _mm256_set1_epi32(int(pixel));
        WideStoreAvx2 wide{_mm256_shuffle_epi8(pixels, spread), _mm256_shuffle_epi8(pixels, spread2)};
        wide(r.out);
        if (s.count <= kWideStorePixels) {
            r.out += 3 * s.count;
        } else {
            FillRest(r, s.count, pixel, wide);
        }
    }
    for (uint32_t i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.order + 32 * i), o.l[i]);
    state = r;
}

// GCC's AVX-512 intrinsics fill the lanes they leave alone from an
// undefined value, which its flow analysis then takes for an uninitialised
// read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct WideStoreAvx512 {
    __m512i fill;
    MORVU_AVX512 void operator()(uint8_t* at) const { _mm512_storeu_si512(at, fill); }
};

MORVU_AVX512 void TakeFastCodesAvx512(Runs24& state, SlotList& list) {
    // A copy the loop owns: the vector stores could alias the caller's.
    Runs24 r = state;
    if (r.inEnd - r.in <= ptrdiff_t(kShortCodeReadBytes) || r.end - r.out <= ptrdiff_t(kWideStoreBytes)) return;
    const uint8_t* const inSafe = r.inEnd - kShortCodeReadBytes;
    uint8_t* const outSafe = r.end - kWideStoreBytes;
    alignas(64) static constexpr uint8_t kIota[2 * 64] = {
        0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
        19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
        38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
        57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
        76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
        95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
        114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};
    alignas(64) static constexpr uint8_t kSpread[64] = {
        0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
        2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    const __m512i iotaLo = _mm512_load_si512(kIota);
    const __m512i iotaHi = _mm512_load_si512(kIota + 64);
    const __m512i spread = _mm512_load_si512(kSpread);
    const __m512i one = _mm512_set1_epi8(1);
    __m512i lo = _mm512_loadu_si512(list.order);
    __m512i hi = _mm512_loadu_si512(list.order + 64);
    while (r.in < inSafe && r.out < outSafe) {
        uint32_t c = r.in[0];
        if (c < 0x02) {
            if (c == 0x00) break;
            // In 32-byte halves: the group's byte loads that follow are then
            // served from the stores, which whole 64-byte stores are not.
            const __m256i quarters[4] = {
                _mm512_castsi512_si256(lo), _mm512_castsi512_si256(_mm512_shuffle_i64x2(lo, lo, 0xEE)),
                _mm512_castsi512_si256(hi), _mm512_castsi512_si256(_mm512_shuffle_i64x2(hi, hi, 0xEE))};
            for (uint32_t i = 0; i < 8; ++i)
                _mm256_store_si256(reinterpret_cast<__m256i*>(list.turn + 32 * i), quarters[i % 4]);
            const uint8_t* turned = TakeRoomyGroup(r, list);
            if (!turned) break;
            lo = _mm512_loadu_si512(turned);
            hi = _mm512_loadu_si512(turned + 64);
            continue;
        }
        ShortCode24 s = ReadShortCode24(r.in);
        if (s.count == 0) break;
        // New position j takes old position j - 1 up to index, and j above
        // it; position 0 takes index. One two-register permute per half.
        __m512i index = _mm512_set1_epi8(char(s.index));
        __m512i fromLo = _mm512_mask_sub_epi8(iotaLo, _mm512_cmple_epu8_mask(iotaLo, index), iotaLo, one);
        fromLo = _mm512_mask_mov_epi8(fromLo, 1, index);
        __m512i fromHi = _mm512_mask_sub_epi8(iotaHi, _mm512_cmple_epu8_mask(iotaHi, index), iotaHi, one);
        __m512i newLo = _mm512_permutex2var_epi8(lo, fromLo, hi);
        hi = _mm512_permutex2var_epi8(lo, fromHi, hi);
        lo = newLo;
        uint32_t slot = uint32_t(_mm512_cvtsi512_si32(lo)) & 0xFF;
        uint32_t pixel = TakePixel(list, slot, s, r.in);
        r.in += s.advance;
        __m512i fill = _mm512_maskz_permutexvar_epi8(~__mmask64(0), spread, _mm512_set1_epi32(int(pixel)));
        _mm512_storeu_si512(r.out, fill);
        if (s.count <= kWideStorePixels) {
            r.out += 3 * s.count;
        } else {
            FillRest(r, s.count, pixel, WideStoreAvx512{fill});
        }
    }
    _mm512_storeu_si512(list.order, lo);
    _mm512_storeu_si512(list.order + 64, hi);
    state = r;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

static_assert(sizeof(RecentPixels) <= kStreamListBytes && sizeof(SlotList) <= kStreamListBytes,
              "the lists fit the stream's state");

// The vector loops keep the list as slots, the plain one as pixels. The SSSE3
// level has no loop of its own here and runs the plain one.
bool KeepsSlots(DecodePath path) {
#if MORVU_DECODE24_VECTOR
    return path >= DecodePath::Avx2;
#else
    (void)path;
    return false;
#endif
}

}  // namespace

void StartStream24(StreamDecode* d, uint8_t* out, uint32_t pixelCount) {
    d->out = out;
    d->end = out + size_t(pixelCount) * 3;
    d->path = SelectedDecodePath();
    if (KeepsSlots(d->path))
        (new (d->list) SlotList)->Clear();
    else
        (new (d->list) RecentPixels)->Clear();
}

Result ContinueStream24(StreamDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used) {
    Runs24 r{in, in + bytes, d->out, d->end};
    Result result;
    if (!KeepsSlots(d->path)) {
        result = ContinueRuns24With<RecentPixels, TakeFastCodesPlain>(r, *reinterpret_cast<RecentPixels*>(d->list), last);
    } else {
#if MORVU_DECODE24_VECTOR
        SlotList& list = *reinterpret_cast<SlotList*>(d->list);
        result = d->path == DecodePath::Avx512Vbmi ? ContinueRuns24With<SlotList, TakeFastCodesAvx512>(r, list, last)
                                                   : ContinueRuns24With<SlotList, TakeFastCodesAvx2>(r, list, last);
#else
        result = ResultBadFormat;
#endif
    }
    d->out = r.out;
    *used = size_t(r.in - in);
    return result;
}
