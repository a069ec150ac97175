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
//
// Two loops take the codes that are far enough from both ends to need no
// bounds test: a plain one (the list in two 64-bit words) and one with SSSE3
// (the list in one vector register, where a literal is the same byte shuffle
// as a repeat, so the two share one path without a branch). Both hand every
// other code to one checked step.
#include <algorithm>
#include <cstring>
#include <new>
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define MORVU_DECODE8_SSSE3 1
#endif

#include "convert/convert.h"
#include "convert/convert_private.h"

namespace {

// The list lives in two registers instead of a byte array: positions 0-7 in
// lo (position 0 in the low byte), 8-14 in the low seven bytes of hi. Moving
// to the front is then a shift and a mask, with no stores for later loads to
// wait on. In memory this is also the vector loop's register: byte k is
// position k, byte 15 is spare.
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

// Where a decode stands. Below inSafe the stream holds a whole code of any
// form, below outSafe the output a whole 16-byte block, so the short codes
// need no cut and no bounds test there.
struct Runs8 {
    const uint8_t* in;
    const uint8_t* inEnd;
    const uint8_t* inSafe;
    uint8_t* out;
    uint8_t* end;
    uint8_t* outSafe;
};

// The longest code: 0x0C and 0x0F with their five operand bytes.
constexpr size_t kLongestCode8 = 6;

Runs8 StartRuns8(uint8_t* out, uint8_t* end, const uint8_t* in, const uint8_t* inEnd) {
    Runs8 r{in, inEnd, inEnd - in > 6 ? inEnd - 6 : in, out, end, out};
    r.outSafe = end - out > 16 ? end - 16 : out;
    return r;
}

// A short code takes at most two stream bytes and sixteen output bytes, so
// this many of them in a row stay below both limits: one count to test
// instead of two pointers.
MORVU_INLINE size_t ShortCodeBudget(const Runs8& r) {
    return std::min(size_t(r.inSafe - r.in + 1) / 2, size_t(r.outSafe - r.out + 15) / 16);
}

inline void Store64(uint8_t* p, uint64_t v) { StoreLe64(p, v); }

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

// Room for the last 32-byte block of the long runs taken without a test: a
// 0x0A literal (at most 266 pixels) and a 0x0D repeat (at most 4,112).
constexpr size_t kLongLiteralRoom = 288;
constexpr size_t kLongRepeatRoom = 4128;

inline void Fill32Blocks(uint8_t* out, uint32_t length, uint8_t value) {
    for (uint32_t i = 0; i < length; i += 32) {
        Store16(out + i, value);
        Store16(out + i + 16, value);
    }
}

// Operand bytes after each code byte 0x00-0x0F.
constexpr uint8_t kOperandBytes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 5, 2, 3, 5};

// The length, value and list move of a long code c (0x0A-0x0F) whose operands
// start at in, which holds them. False for a repeat naming position -1.
bool ReadLongCode8(uint32_t c, const uint8_t* in, RecentBytes& list, uint32_t* length, uint8_t* value) {
    if (c <= 0x0C) {
        static constexpr uint32_t kBase[3] = {11, 267, 65803};
        uint32_t n = c == 0x0A ? in[0] : c == 0x0B ? LoadLe16(in) : LoadLe32(in);
        *length = n + kBase[c - 0x0A];
        *value = in[kOperandBytes[c] - 1];
        PushFront(list, *value);
        return true;
    }
    static constexpr uint32_t kBase[3] = {17, 289, 65841};
    uint32_t g = c == 0x0D ? in[0] : c == 0x0E ? LoadLe16(in) : LoadLe32(in);
    uint32_t t = in[kOperandBytes[c] - 1];
    // Our choice: a t naming position -1 is a fault in the stream, not a
    // position of the list. The decode stops there.
    if ((t >> 4) == 0) return false;
    uint32_t p = (t >> 4) - 1;
    *length = (t & 15) + 16 * g + kBase[c - 0x0D];
    *value = RecentAt(list, p);
    MoveToFront(list, p, *value);
    return true;
}

// One code of any form, every operand and the output's end tested: the step
// for what the fast loops leave, near either end and for rare forms.
Result TakeCheckedCode8(Runs8& r, RecentBytes& list) {
    if (r.in == r.inEnd) return ResultBadFormat;
    uint32_t c = *r.in++;
    uint32_t length;
    uint8_t value;
    if (c >= 0x10) {
        uint32_t p = (c >> 4) - 1;
        length = (c & 15) + 1;
        value = RecentAt(list, p);
        MoveToFront(list, p, value);
    } else {
        if (size_t(r.inEnd - r.in) < kOperandBytes[c]) return ResultBadFormat;
        if (c <= 0x09) {
            length = c + 1;
            value = r.in[0];
            PushFront(list, value);
        } else if (!ReadLongCode8(c, r.in, list, &length, &value)) {
            return ResultBadFormat;
        }
        r.in += kOperandBytes[c];
    }
    uint32_t left = uint32_t(r.end - r.out);
    if (length > left) length = left;
    FillRun(r.out, r.end, length, value);
    r.out += length;
    return ResultOk;
}

// ---- the plain loop ------------------------------------------------------

// The even bytes of v (0, 2, 4, 6) packed into its low four.
inline uint64_t PackEvenBytes(uint64_t v) {
    v &= 0x00FF00FF00FF00FFull;
    v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
    return (v | v >> 16) & 0xFFFFFFFFull;
}

// The sixteen bytes at p as eight (code, value) pairs: the codes packed into
// one word, the values into another, the first pair in the low byte.
inline void SplitPairs(const uint8_t* p, uint64_t* codes, uint64_t* values) {
    uint64_t a = LoadLe64(p), b = LoadLe64(p + 8);
    *codes = PackEvenBytes(a) | PackEvenBytes(b) << 32;
    *values = PackEvenBytes(a >> 8) | PackEvenBytes(b >> 8) << 32;
}

MORVU_INLINE void TakeRepeat8(Runs8& r, RecentBytes& list, uint32_t c) {
    uint32_t p = (c >> 4) - 1;
    uint8_t value = RecentAt(list, p);
    MoveToFront(list, p, value);
    Store16(r.out, value);
    r.out += (c & 15) + 1;
    r.in += 1;
}

// Single literal pixels, as noise is made of, eight codes at a time: the code
// bytes are the even bytes of 16, the values the odd ones. Called with more
// than eight codes of budget left, so the sixteen bytes are there to read and
// eight output bytes to write. The leading codes that are 0x00 (n of them) go
// out as one word; the bytes after them are overwritten by the runs that
// follow. The list moves by n places at once. Every code taken here is
// charged to the budget like any short code.
MORVU_INLINE void TakeSingleLiterals8(Runs8& r, RecentBytes& list, size_t& budget) {
    uint64_t codes, values;
    SplitPairs(r.in, &codes, &values);
    while (codes == 0) {
        // Eight in a row: the list moves by eight whole places.
        Store64(r.out, values);
        list.hi = list.lo;
        list.lo = __builtin_bswap64(values);
        r.in += 16;
        r.out += 8;
        budget -= 8;
        if (budget <= 8) break;
        SplitPairs(r.in, &codes, &values);
    }
    if (budget > 8 && r.in[0] == 0x00) {
        // n = leading zero bytes of codes (1 to 7 here).
        uint32_t n = uint32_t(__builtin_ctzll(codes)) >> 3;
        Store64(r.out, values);
        uint32_t shift = 8 * n;   // 8 to 56
        uint64_t newest = __builtin_bswap64(values) >> (64 - shift);
        list.hi = (list.hi << shift) | (list.lo >> (64 - shift));
        list.lo = (list.lo << shift) | newest;
        r.in += 2 * n;
        r.out += n;
        budget -= n;
    }
    // What ends a run of single literals is most often a short repeat: taken
    // here, the dispatch keeps seeing 0x00 and stays predictable. It leaves
    // at least one code of budget for the loop to go on with.
    if (budget > 1 && r.in[0] >= 0x10) {
        TakeRepeat8(r, list, r.in[0]);
        budget -= 1;
    }
}

// The short codes until one that is not, or the budget is spent. Returns the
// budget left (0 when spent, the stopping code then not taken).
MORVU_INLINE size_t TakeShortCodes8(Runs8& r, RecentBytes& list, size_t budget) {
    for (;;) {
        uint32_t c = r.in[0];
        if (c >= 0x10) {
            TakeRepeat8(r, list, c);
        } else if (c == 0x00 && budget > 8) {
            TakeSingleLiterals8(r, list, budget);
            continue;
        } else if (c <= 0x09) {
            uint8_t value = r.in[1];
            PushFront(list, value);
            Store16(r.out, value);
            r.out += c + 1;
            r.in += 2;
        } else {
            return budget;
        }
        if (--budget == 0) return 0;
    }
}

// The usual long codes, 0x0A and 0x0D, where the output has room for their
// last 32-byte block. False when the code at in is not one of them, or has
// no such room, or is a repeat naming position -1: the checked step takes it.
MORVU_INLINE bool TakeRoomyLongCode8(Runs8& r, RecentBytes& list) {
    uint32_t c = r.in[0];
    size_t room = size_t(r.end - r.out);
    if (!((c == 0x0A && room >= kLongLiteralRoom) ||
          (c == 0x0D && room >= kLongRepeatRoom && (r.in[2] >> 4) != 0)))
        return false;
    uint32_t length;
    uint8_t value;
    if (c == 0x0A) {
        length = r.in[1] + 11u;
        value = r.in[2];
        PushFront(list, value);
    } else {
        uint32_t t = r.in[2], p = (t >> 4) - 1;
        length = (t & 15) + 16 * uint32_t(r.in[1]) + 17;
        value = RecentAt(list, p);
        MoveToFront(list, p, value);
    }
    Fill32Blocks(r.out, length, value);
    r.out += length;
    r.in += 3;
    return true;
}

// Takes the piece's codes into out; when it is not the last, stops where a
// code might not lie wholly in it.
Result ContinueRuns8Plain(Runs8& r, RecentBytes& list, bool last) {
    while (r.out != r.end) {
        // A copy for the loop, which the checked step never sees: it stays
        // in registers.
        Runs8 fast = r;
        while (fast.in < fast.inSafe && fast.out < fast.outSafe) {
            if (TakeShortCodes8(fast, list, ShortCodeBudget(fast)) == 0) continue;
            if (!TakeRoomyLongCode8(fast, list)) break;
        }
        r = fast;
        if (r.out == r.end) break;
        if (!last && size_t(r.inEnd - r.in) < kLongestCode8) break;
        if (TakeCheckedCode8(r, list) != ResultOk) return ResultBadFormat;
    }
    return ResultOk;
}

// ---- the SSSE3 loop ------------------------------------------------------
#if MORVU_DECODE8_SSSE3
#define MORVU_SSSE3 __attribute__((target("ssse3")))

// Byte shuffles of the list register, one per move. kMoves[p] for p below 15
// moves position p to the front; kMoves[15] moves everything back by one and
// clears position 0 for a literal's value (position 14 drops into byte 15,
// which nothing reads).
struct alignas(16) ShuffleTable {
    uint8_t bytes[16][16];
};
constexpr ShuffleTable MakeMoves() {
    ShuffleTable t{};
    for (uint32_t p = 0; p < 16; ++p) {
        t.bytes[p][0] = p < 15 ? uint8_t(p) : 0x80;
        for (uint32_t j = 1; j < 16; ++j) t.bytes[p][j] = uint8_t(j <= p ? j - 1 : j);
    }
    return t;
}
constexpr ShuffleTable kMoves = MakeMoves();

// n single literals entering at once (n = 1 to 8): kShiftIn[n] moves the list
// back by n places, kNewest[n] reverses the first n values so that the last
// becomes position 0.
constexpr ShuffleTable MakeShiftIn() {
    ShuffleTable t{};
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t j = 0; j < 16; ++j) t.bytes[n][j] = j < n ? 0x80 : uint8_t(j - n);
    return t;
}
constexpr ShuffleTable MakeNewest() {
    ShuffleTable t{};
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t j = 0; j < 16; ++j) t.bytes[n][j] = j < n ? uint8_t(n - 1 - j) : 0x80;
    return t;
}
constexpr ShuffleTable kShiftIn = MakeShiftIn();
constexpr ShuffleTable kNewest = MakeNewest();

// Two shuffles per short code byte, indexed by the byte itself: move, the
// list's, and pick, which takes a literal's value (byte 1 of the code) into
// position 0 from the code's own bytes and gives zero for a repeat. A code's
// shuffles are one load away from the code, and its value needs no scalar
// test and mask.
struct alignas(32) CodeShuffles {
    uint8_t move[16];
    uint8_t pick[16];
};
struct CodeShuffleTable {
    CodeShuffles code[256];
};
constexpr CodeShuffleTable MakeCodeShuffles() {
    CodeShuffleTable t{};
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t p = c >= 0x10 ? (c >> 4) - 1 : 15;
        for (uint32_t j = 0; j < 16; ++j) {
            t.code[c].move[j] = kMoves.bytes[p][j];
            t.code[c].pick[j] = j == 0 && c < 0x10 ? 1 : 0x80;
        }
    }
    return t;
}
constexpr CodeShuffleTable kCodeShuffles = MakeCodeShuffles();

// Per short code byte: the list move and the run length. 0x0A-0x0F are not
// short codes.
struct ShortCode {
    uint8_t move;
    uint8_t length;
};
struct ShortCodeTable {
    ShortCode code[256];
};
constexpr ShortCodeTable MakeShortCodes() {
    ShortCodeTable t{};
    for (uint32_t c = 0; c < 256; ++c) {
        if (c >= 0x10)
            t.code[c] = {uint8_t((c >> 4) - 1), uint8_t((c & 15) + 1)};
        else if (c <= 0x09)
            t.code[c] = {15, uint8_t(c + 1)};
    }
    return t;
}
constexpr ShortCodeTable kShortCodes = MakeShortCodes();

MORVU_SSSE3 inline __m128i LoadShuffle(const ShuffleTable& t, uint32_t i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t.bytes[i]));
}

MORVU_SSSE3 inline __m128i LoadList(const RecentBytes& list) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&list));
}

MORVU_SSSE3 inline void StoreList(RecentBytes& list, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&list), v);
}

MORVU_SSSE3 inline uint64_t Low64(__m128i v) {
#if defined(__x86_64__)
    return uint64_t(_mm_cvtsi128_si64(v));
#else
    return uint64_t(uint32_t(_mm_cvtsi128_si32(v))) | uint64_t(uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)))) << 32;
#endif
}

// The list after a repeat from position p (below 15), or after a literal
// (p = 15, value in literal's low byte; 0 for a repeat).
MORVU_SSSE3 inline __m128i MoveList(__m128i list, uint32_t p, uint32_t literal) {
    return _mm_or_si128(_mm_shuffle_epi8(list, LoadShuffle(kMoves, p)), _mm_cvtsi32_si128(int(literal)));
}

// Sixteen copies of the list's position 0 at out.
MORVU_SSSE3 inline void StoreFront16(uint8_t* out, __m128i list) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(list, _mm_setzero_si128()));
}

// Single literals eight at a time, as TakeSingleLiterals8 does with words:
// the pairs split by one shuffle, the list shifted and the values put in
// front by two more. Eight in a row advance by a constant, so the next eight
// do not wait for this eight's count.
MORVU_SSSE3 MORVU_INLINE void TakeSingleLiteralsSsse3(Runs8& r, __m128i& list, size_t& budget) {
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    __m128i pairs = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.in)), split);
    uint64_t codes = Low64(pairs);
    while (codes == 0) {
        __m128i values = _mm_srli_si128(pairs, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r.out), values);
        list = _mm_or_si128(_mm_slli_si128(list, 8), _mm_shuffle_epi8(values, LoadShuffle(kNewest, 8)));
        r.in += 16;
        r.out += 8;
        budget -= 8;
        if (budget <= 8) return;
        pairs = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.in)), split);
        codes = Low64(pairs);
    }
    if (r.in[0] == 0x00) {
        // n = the leading codes that are 0x00, 1 to 7 here.
        uint32_t n = uint32_t(__builtin_ctzll(codes)) >> 3;
        __m128i values = _mm_srli_si128(pairs, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r.out), values);
        list = _mm_or_si128(_mm_shuffle_epi8(list, LoadShuffle(kShiftIn, n)),
                            _mm_shuffle_epi8(values, LoadShuffle(kNewest, n)));
        r.in += 2 * n;
        r.out += n;
        budget -= n;
    }
    // As in the plain loop: the short repeat that most often ends them.
    uint32_t c = r.in[0];
    if (budget > 1 && c >= 0x10) {
        list = MoveList(list, (c >> 4) - 1, 0);
        StoreFront16(r.out, list);
        r.out += (c & 15) + 1;
        r.in += 1;
        budget -= 1;
    }
}

// The short codes until one that is not, or the budget is spent; returns the
// budget left. Repeats and short literals take one path: the literal's value
// goes into the cleared position 0 after its shuffle, a repeat adds zero. The
// next code's place is reckoned from the code byte alone, so the walk along
// the stream waits only for that byte.
MORVU_SSSE3 MORVU_INLINE size_t TakeShortCodesSsse3(Runs8& r, __m128i& list, size_t budget) {
    for (;;) {
        uint32_t c = r.in[0];
        if (uint32_t(c - 0x0A) < 6) return budget;
        if (c == 0x00 && budget > 8) {
            TakeSingleLiteralsSsse3(r, list, budget);
            continue;
        }
        uint32_t isLiteral = c < 0x10;
        const CodeShuffles& shuffles = kCodeShuffles.code[c];
        // Four bytes: the budget keeps in at least seven from the end.
        uint32_t bytes;
        std::memcpy(&bytes, r.in, 4);
        __m128i literal = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(bytes)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.pick)));
        list = _mm_or_si128(_mm_shuffle_epi8(list, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.move))),
                            literal);
        ShortCode code = kShortCodes.code[c];
        StoreFront16(r.out, list);
        r.out += code.length;
        r.in += 1 + isLiteral;
        if (--budget == 0) return 0;
    }
}

// TakeRoomyLongCode8 with the list in its register.
MORVU_SSSE3 MORVU_INLINE bool TakeRoomyLongCodeSsse3(Runs8& r, __m128i& list) {
    uint32_t c = r.in[0], t = r.in[2];
    size_t room = size_t(r.end - r.out);
    uint32_t length;
    if (c == 0x0A && room >= kLongLiteralRoom) {
        length = r.in[1] + 11u;
        list = MoveList(list, 15, r.in[2]);
    } else if (c == 0x0D && room >= kLongRepeatRoom && (t >> 4) != 0) {
        length = (t & 15) + 16 * uint32_t(r.in[1]) + 17;
        list = MoveList(list, (t >> 4) - 1, 0);
    } else {
        return false;
    }
    for (uint32_t i = 0; i < length; i += 32) {
        StoreFront16(r.out + i, list);
        StoreFront16(r.out + i + 16, list);
    }
    r.out += length;
    r.in += 3;
    return true;
}

// Where the codes start in a window of sixteen stream bytes, known from which
// bytes are below 0x10 (a code there takes one operand byte): eight bytes at
// a time from a table, carry 1 when the first byte of the next eight is an
// operand. The codes of a window then do not wait for one another's place in
// the stream, only for their own bytes.
struct CodeStarts {
    uint8_t mask;
    uint8_t carry;
};
struct CodeStartTable {
    CodeStarts entry[2][256];
};
constexpr CodeStartTable MakeCodeStarts() {
    CodeStartTable t{};
    for (uint32_t carry = 0; carry < 2; ++carry) {
        for (uint32_t low = 0; low < 256; ++low) {
            uint32_t pos = carry, mask = 0;
            while (pos < 8) {
                mask |= 1u << pos;
                pos += (low >> pos) & 1 ? 2 : 1;
            }
            t.entry[carry][low] = {uint8_t(mask), uint8_t(pos - 8)};
        }
    }
    return t;
}
constexpr CodeStartTable kCodeStarts = MakeCodeStarts();

// Room for a window: its sixteen bytes, the operand after the last and the
// long code a window may begin with; sixteen codes of sixteen output bytes.
constexpr size_t kWindowReadBytes = 48;
constexpr size_t kWindowWriteBytes = 512;

// Whole windows of short codes, until one begins with a long code without
// room or either end comes near. Stretches of single literals go to their
// own step. A window stops before its first long code, and the next one begins
// with it.
MORVU_SSSE3 MORVU_INLINE void TakeWindowsSsse3(Runs8& r, __m128i& list) {
    if (size_t(r.inEnd - r.in) < kWindowReadBytes || size_t(r.end - r.out) < kWindowWriteBytes) return;
    const uint8_t* const inLimit = r.inEnd - kWindowReadBytes;
    uint8_t* const outLimit = r.end - kWindowWriteBytes;
    const __m128i below = _mm_set1_epi8(0x0F), longBase = _mm_set1_epi8(0x0A), longSpan = _mm_set1_epi8(5);
    while (r.in <= inLimit && r.out <= outLimit) {
        const uint8_t* const base = r.in;
        uint32_t c = base[0];
        if (c == 0x00) {
            size_t budget = ShortCodeBudget(r);
            if (budget <= 8) return;
            TakeSingleLiteralsSsse3(r, list, budget);
            continue;
        }
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
        uint32_t operandNext = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(w, below), w)));
        __m128i fromLong = _mm_sub_epi8(w, longBase);
        uint32_t isLong = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(fromLong, longSpan), fromLong)));
        CodeStarts lo = kCodeStarts.entry[0][operandNext & 0xFF];
        CodeStarts hi = kCodeStarts.entry[lo.carry][operandNext >> 8];
        uint32_t starts = lo.mask | uint32_t(hi.mask) << 8;
        size_t advance = 16 + hi.carry;
        if (uint32_t longStarts = starts & isLong) {
            uint32_t first = uint32_t(__builtin_ctz(longStarts));
            if (first == 0) {
                if (!TakeRoomyLongCodeSsse3(r, list)) return;
                continue;
            }
            starts &= (1u << first) - 1;
            advance = first;
        }
        uint8_t* out = r.out;
        do {
            uint32_t k = uint32_t(__builtin_ctz(starts));
            starts &= starts - 1;
            uint32_t code = base[k];
            const CodeShuffles& shuffles = kCodeShuffles.code[code];
            // Four bytes, at most base + 18: inside the window's room.
            uint32_t bytes;
            std::memcpy(&bytes, base + k, 4);
            __m128i move = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.move));
            __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.pick));
            __m128i literal = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(bytes)), pick);
            list = _mm_or_si128(_mm_shuffle_epi8(list, move), literal);
            StoreFront16(out, list);
            out += kShortCodes.code[code].length;
        } while (starts != 0);
        r.out = out;
        r.in = base + advance;
    }
}

MORVU_SSSE3 Result ContinueRuns8Ssse3(Runs8& r, RecentBytes& list, bool last) {
    // Between windows, up to this many codes one at a time.
    constexpr size_t kCodesBetweenWindows = 16;
    while (r.out != r.end) {
        __m128i vector = LoadList(list);
        // A copy for the loop, which the checked step never sees: it stays
        // in registers.
        Runs8 fast = r;
        while (fast.in < fast.inSafe && fast.out < fast.outSafe) {
            TakeWindowsSsse3(fast, vector);
            if (!(fast.in < fast.inSafe && fast.out < fast.outSafe)) break;
            size_t budget = std::min(ShortCodeBudget(fast), kCodesBetweenWindows);
            if (TakeShortCodesSsse3(fast, vector, budget) == 0) continue;
            if (!TakeRoomyLongCodeSsse3(fast, vector)) break;
        }
        r = fast;
        StoreList(list, vector);
        if (r.out == r.end) break;
        if (!last && size_t(r.inEnd - r.in) < kLongestCode8) break;
        if (TakeCheckedCode8(r, list) != ResultOk) return ResultBadFormat;
    }
    return ResultOk;
}
#endif

static_assert(sizeof(RecentBytes) <= kStreamListBytes, "the list fits the stream's state");

RecentBytes& ListOf(StreamDecode* d) { return *reinterpret_cast<RecentBytes*>(d->list); }

}  // namespace

void StartStream8(StreamDecode* d, uint8_t* out, uint32_t pixelCount) {
    d->out = out;
    d->end = out + pixelCount;
    d->path = SelectedDecodePath();
    new (d->list) RecentBytes(kStartingList);
}

Result ContinueStream8(StreamDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used) {
    Runs8 r = StartRuns8(d->out, d->end, in, in + bytes);
    Result result;
#if MORVU_DECODE8_SSSE3
    if (d->path >= DecodePath::Ssse3)
        result = ContinueRuns8Ssse3(r, ListOf(d), last);
    else
#endif
        result = ContinueRuns8Plain(r, ListOf(d), last);
    d->out = r.out;
    *used = size_t(r.in - in);
    return result;
}
