// A plain, slow reading of both AIG pixel streams, one code at a time, with
// every bound tested where it is read. The decoder targets compare the fast
// decoders against it: any input where the two disagree on the result or on
// a single pixel is a finding.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

// Decodes run-length AIG pixel data into a plain byte vector, with one function for 8-bit and one
// for 24-bit pictures. Each takes width and height from the header, then reads codes from byte 16
// until the pixel count is met. A code either carries a new value or points into a list of recent
// ones, and either way that value moves to the front, so one misread code upsets later ones.
// AnyResult marks an 8-bit stream whose outcome must not be compared.
enum class RefResult { Ok, BadFormat, AnyResult };

// The readers test nothing themselves, so Has must cover their bytes first. Has subtracts pos from
// size, which holds only while pos <= size: a member needs at least 16 bytes.
struct RefStream {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool Has(size_t n) const { return n <= size - pos; }
    uint32_t U8() { return data[pos++]; }
    uint32_t U16() {
        uint32_t v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
        pos += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
                     uint32_t(data[pos + 3]) << 24;
        pos += 4;
        return v;
    }
};

// Pixels go to out, packed (width x height bytes, no row padding).
inline RefResult ReferenceDecode8(const uint8_t* member, size_t memberBytes, std::vector<uint8_t>* out) {
    uint32_t width = uint32_t(member[8]) | uint32_t(member[9]) << 8;
    uint32_t height = uint32_t(member[10]) | uint32_t(member[11]) << 8;
    uint32_t remaining = width * height;
    // Zero-filled at full size, so after BadFormat the vector holds the decoded start followed by
    // zeros.
    out->assign(remaining, 0);
    uint8_t list[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255};
    RefStream s{member, memberBytes, 16};
    size_t at = 0;
    while (remaining != 0) {
        if (!s.Has(1)) return RefResult::BadFormat;
        uint32_t c = s.U8();
        uint32_t length = 0, p = 0;
        uint8_t value = 0;
        bool literal = false;
        if (c >= 0x10) {
            // 0x25 repeats list entry 1 for 6 pixels.
            length = (c & 15) + 1;
            p = (c >> 4) - 1;
        } else if (c <= 0x09) {
            if (!s.Has(1)) return RefResult::BadFormat;
            length = c + 1;
            value = uint8_t(s.U8());
            literal = true;
        } else if (c <= 0x0C) {
            // Count bytes plus the value byte, so one test covers both reads.
            const size_t need[] = {2, 3, 5};
            if (!s.Has(need[c - 0x0A])) return RefResult::BadFormat;
            uint32_t n = c == 0x0A ? s.U8() : c == 0x0B ? s.U16() : s.U32();
            length = n + (c == 0x0A ? 11u : c == 0x0B ? 267u : 65803u);
            value = uint8_t(s.U8());
            literal = true;
        } else {
            const size_t need[] = {2, 3, 5};
            if (!s.Has(need[c - 0x0D])) return RefResult::BadFormat;
            uint32_t g = c == 0x0D ? s.U8() : c == 0x0E ? s.U16() : s.U32();
            uint32_t t = s.U8();
            // A position of -1 names no entry: what follows is the decoder's
            // own choice.
            if ((t >> 4) == 0) return RefResult::AnyResult;
            // 0x0D 0x01 0x25 gives 5 + 16 + 17 = 38 pixels of entry 1.
            length = (t & 15) + 16 * g + (c == 0x0D ? 17u : c == 0x0E ? 289u : 65841u);
            p = (t >> 4) - 1;
        }
        if (!literal) value = list[p];
        // A run past the end is cut, not refused; this also keeps remaining from wrapping below
        // zero.
        if (length > remaining) length = remaining;
        std::memset(out->data() + at, value, length);
        at += length;
        remaining -= length;
        if (literal) {
            std::memmove(list + 1, list, 14);
        } else {
            // Only entries before p shift, closing the gap: p = 2 turns 0,1,2,3 into 2,0,1,3.
            std::memmove(list + 1, list, p);
        }
        list[0] = value;
    }
    return RefResult::Ok;
}

// Pixels go to out, packed (width x height x 3 bytes).
inline RefResult ReferenceDecode24(const uint8_t* member, size_t memberBytes, std::vector<uint8_t>* out) {
    uint32_t width = uint32_t(member[8]) | uint32_t(member[9]) << 8;
    uint32_t height = uint32_t(member[10]) | uint32_t(member[11]) << 8;
    uint32_t remaining = width * height;
    out->assign(size_t(remaining) * 3, 0);
    uint8_t list[128][3] = {};
    RefStream s{member, memberBytes, 16};
    size_t at = 0;
    // Advances at but checks no bound, so callers clip count to remaining first.
    auto write = [&](const uint8_t* px, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, at += 3) std::memcpy(out->data() + at, px, 3);
    };
    while (remaining != 0) {
        if (!s.Has(1)) return RefResult::BadFormat;
        uint32_t c = s.U8();
        if (c >= 0x80) {
            uint32_t count, index;
            if (c >= 0xA0) {
                count = (c >> 5) & 3;
                index = c & 31;
            } else {
                if (!s.Has(1)) return RefResult::BadFormat;
                uint32_t d = s.U8();
                // 0x81 0x85 gives count 2 + 1 = 3 and index 5; a sum of zero means a 4-byte count
                // follows.
                count = 2 * (c & 31) + (d >> 7);
                index = d & 127;
                if (count == 0) {
                    if (!s.Has(4)) return RefResult::BadFormat;
                    count = s.U32();
                }
            }
            uint8_t px[3];
            // Copied out first, because the shift below overwrites this entry.
            std::memcpy(px, list[index], 3);
            if (count > remaining) count = remaining;
            write(px, count);
            remaining -= count;
            std::memmove(list[1], list[0], size_t(index) * 3);
            std::memcpy(list[0], px, 3);
        } else {
            uint32_t repeat = c, group = 1;
            if (c == 0x00) {
                if (!s.Has(4)) return RefResult::BadFormat;
                repeat = s.U32();
            } else if (c == 0x01) {
                if (!s.Has(1)) return RefResult::BadFormat;
                group = s.U8();
                repeat = 1;
            }
            // The group is read to its end even once the picture is full, so missing bytes there
            // still give BadFormat. A group of zero writes nothing.
            for (uint32_t k = 0; k < group; ++k) {
                if (!s.Has(3)) return RefResult::BadFormat;
                uint8_t px[3] = {member[s.pos], member[s.pos + 1], member[s.pos + 2]};
                s.pos += 3;
                if (repeat > remaining) repeat = remaining;
                write(px, repeat);
                remaining -= repeat;
                // Drops the oldest entry; a colour already listed is not looked for, so it can
                // appear twice.
                std::memmove(list[1], list[0], 127 * 3);
                std::memcpy(list[0], px, 3);
            }
        }
    }
    return RefResult::Ok;
}

}  // namespace fuzz
