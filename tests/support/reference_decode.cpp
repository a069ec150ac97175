/*
 * Decodes a member by reading one code, working out a run length and a colour, writing the run and
 * moving that colour to the front of a recent-colours list. Read8 and Read24 share the Reader for
 * their operands and the result record for their output. The result starts as ResultBadFormat and
 * becomes ResultOk just when all pixels are done, so each early return reports a failure and keeps
 * what was produced. Bytes after the last needed code are not looked at.
 */
#include "tests/support/reference_decode.h"

#include <cstring>

namespace {

// The stream behind the header; every operand read says whether it was there.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool Read(int bytes, uint32_t* value) {
        // Since at never passes size, the subtraction cannot wrap. A failed read moves nothing.
        if (size - at < size_t(bytes)) return false;
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(data[at++]) << (8 * i);
        *value = v;
        return true;
    }
};

void Read8(Reader& s, uint32_t remaining, ReferenceDecoded& r) {
    uint8_t list[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255};
    while (remaining != 0) {
        uint32_t c;
        if (!s.Read(1, &c)) return;
        uint32_t length, p = 0, v = 0;
        bool literal;
        if (c >= 0x10) {
            // 0x35 repeats the entry at position 2 for 6 pixels.
            length = (c & 15) + 1;
            p = (c >> 4) - 1;
            literal = false;
        } else if (c <= 0x0C) {
            static const int kCountBytes[] = {0, 1, 2, 4};
            static const uint32_t kBase[] = {1, 11, 267, 65803};
            const int form = c <= 9 ? 0 : int(c) - 9;
            uint32_t n = 0;
            if (form != 0 && !s.Read(kCountBytes[form], &n)) return;
            if (!s.Read(1, &v)) return;
            // The bases continue each other: 1 to 10, 11 to 266, 267 to 65802, then 65803 up. The
            // last sum wraps at 32 bits, so a length may come out small or 0.
            length = form == 0 ? c + 1 : n + kBase[form];
            literal = true;
        } else {
            static const int kCountBytes[] = {1, 2, 4};
            static const uint32_t kBase[] = {17, 289, 65841};
            uint32_t g, t;
            if (!s.Read(kCountBytes[c - 0x0D], &g) || !s.Read(1, &t)) return;
            if ((t >> 4) == 0) return;   // position -1: no entry
            // Code 0x0D with g = 1 and t = 0x23 gives 3 + 16 + 17 = 36 pixels from position 1.
            length = (t & 15) + 16 * g + kBase[c - 0x0D];
            p = (t >> 4) - 1;
            literal = false;
        }
        const uint8_t value = literal ? uint8_t(v) : list[p];
        // Keeps the memset inside the buffer when the last run is too long. A length of 0 writes
        // nothing but still reorders the list.
        if (length > remaining) length = remaining;
        remaining -= length;
        std::memset(r.pixels.data() + r.produced, value, length);
        r.produced += length;
        // A literal shifts the whole list and drops its last entry, without looking for a
        // duplicate. A repeat shifts just the p entries before it, closing its own gap.
        std::memmove(list + 1, list, literal ? 14 : p);
        list[0] = value;
    }
    r.result = ResultOk;
}

void Read24(Reader& s, uint32_t remaining, ReferenceDecoded& r) {
    uint8_t list[128][3] = {};
    auto put = [&](const uint8_t* px, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, r.produced += 3) std::memcpy(&r.pixels[r.produced], px, 3);
    };
    while (remaining != 0) {
        uint32_t c;
        if (!s.Read(1, &c)) return;
        if (c >= 0x80) {
            uint32_t count, index;
            if (c >= 0xA0) {
                count = (c >> 5) & 3;
                index = c & 31;
            } else {
                uint32_t d;
                if (!s.Read(1, &d)) return;
                // 0x83 followed by 0x85 gives 2 * 3 + 1 = 7 pixels of entry 5. A count of 0 means
                // that a 32-bit count follows.
                count = 2 * (c & 31) + (d >> 7);
                index = d & 127;
                if (count == 0 && !s.Read(4, &count)) return;
            }
            uint8_t px[3];
            std::memcpy(px, list[index], 3);
            if (count > remaining) count = remaining;
            remaining -= count;
            put(px, count);
            std::memmove(list[1], list[0], 3 * size_t(index));
            std::memcpy(list[0], px, 3);
        } else {
            uint32_t repeat = c, group = 1;
            if (c == 0x00 && !s.Read(4, &repeat)) return;
            if (c == 0x01) {
                repeat = 1;
                if (!s.Read(1, &group)) return;
            }
            for (uint32_t g = 0; g < group; ++g) {
                if (s.size - s.at < 3) return;
                uint8_t px[3] = {s.data[s.at], s.data[s.at + 1], s.data[s.at + 2]};
                s.at += 3;
                // Once the picture is full, repeat stays 0, but the group's other colours are
                // still read. A group of 5 with 2 pixels left needs all 15 bytes, or the result is
                // ResultBadFormat despite complete pixels.
                if (repeat > remaining) repeat = remaining;
                remaining -= repeat;
                put(px, repeat);
                std::memmove(list[1], list[0], 3 * 127);
                std::memcpy(list[0], px, 3);
            }
        }
    }
    r.result = ResultOk;
}

}  // namespace

ReferenceDecoded ReferenceDecode(uint32_t depth, const uint8_t* member, size_t memberBytes) {
    ReferenceDecoded r;
    if (memberBytes < 16) return r;
    const uint32_t width = uint32_t(member[8]) | uint32_t(member[9]) << 8;
    const uint32_t height = uint32_t(member[10]) | uint32_t(member[11]) << 8;
    // The largest product, 65535 * 65535, still fits 32 bits; the byte count may not, hence the
    // size_t below.
    const uint32_t pixels = width * height;
    r.pixels.assign(size_t(pixels) * (depth / 8), 0);
    Reader s{member, memberBytes, 16};
    if (depth == 8) Read8(s, pixels, r);
    else Read24(s, pixels, r);
    return r;
}
