// The AIG encoder: the 16-byte header and the two compressed pixel streams.
//
// Header (little-endian):
//   0   8  kAigSignature (format/format.h)
//   8   2  width
//   10  2  height
//   12  1  AigDepthCode: 8 or 24 compressed, 0xF8 or 0xE8 uncompressed
//   13  3  zero
//   16  -  pixel rows, the bottom row first
//
// Both streams are run-length codes over a move-to-front list of recently
// used values. The encoder keeps the very list the decoder will keep, updated
// by the same rules, so every reference it writes names the value it means.
// Each maximal run of equal pixels is written with the cheapest sequence of
// codes for it; once a run's value is at the front of the list, further codes
// for the same run repeat list position 0 and leave the list as it is, so how
// a run is split never changes what later runs see.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "format/format.h"
#include "writer/writer.h"

namespace {

// Runs longer than this are cut into several runs of the same value, so that
// every count the decoder computes stays inside 32 bits. No picture of
// 65,535 x 65,535 pixels reaches it; it only guards the stream functions.
constexpr uint32_t kMaxRunPixels = 0xF0000000u;

// ---- 8-bit stream -----------------------------------------------------------
//
// Repeat of the value at list position p (0..14), moving it to the front:
//   0x10-0xFF             1 byte   1 to 16 pixels, p in the high nibble minus 1
//   0x0D g8  t            3 bytes  17 to 4,112
//   0x0E g16 t            4 bytes  289 to 1,048,864
//   0x0F g32 t            6 bytes  65,841 and more
// with length = (t & 15) + 16 g + base and p = (t >> 4) - 1.
// Literal of a new value v, pushed onto the list (never merged with an equal
// entry; the last entry drops out):
//   0x00-0x09 v           2 bytes  1 to 10
//   0x0A n8 v             3 bytes  11 to 266 (n + 11)
//   0x0B n16 v            4 bytes  267 to 65,802
//   0x0C n32 v            6 bytes  65,803 and more

constexpr uint32_t kShortRepeatMax = 16;
constexpr uint32_t kRepeat8Base = 17, kRepeat8Max = 4112;
constexpr uint32_t kRepeat16Base = 289, kRepeat16Max = 1048864;
constexpr uint32_t kRepeat32Base = 65841;
constexpr uint32_t kShortLiteralMax = 10;
constexpr uint32_t kLiteral8Base = 11, kLiteral8Max = 266;
constexpr uint32_t kLiteral16Base = 267, kLiteral16Max = 65802;
constexpr uint32_t kLiteral32Base = 65803;

constexpr uint8_t kRecentBytesStart[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255};

// Bytes of the cheapest codes repeating the value at the front `length` times.
// Two short codes beat one 0x0D below 33; a 0x0E plus one short code beats a
// 0x0F just above the 0x0E range.
uint32_t RepeatBytes8(uint32_t length) {
    if (length == 0) return 0;
    if (length <= kShortRepeatMax) return 1;
    if (length <= 2 * kShortRepeatMax) return 2;
    if (length <= kRepeat8Max) return 3;
    if (length <= kRepeat16Max) return 4;
    if (length <= kRepeat16Max + kShortRepeatMax) return 5;
    return 6;
}

// The part of a repeat that the next code covers, following RepeatBytes8.
uint32_t NextRepeatPart8(uint32_t length) {
    if (length <= kShortRepeatMax) return length;
    if (length <= 2 * kShortRepeatMax) return kShortRepeatMax;
    if (length <= kRepeat16Max) return length;
    if (length <= kRepeat16Max + kShortRepeatMax) return kRepeat16Max;
    return length;
}

void LongRepeat8(std::vector<uint8_t>* out, uint8_t code, uint32_t position, uint32_t extra,
                 int operandBytes) {
    out->push_back(code);
    uint32_t g = extra >> 4;
    for (int i = 0; i < operandBytes; ++i) out->push_back(uint8_t(g >> (8 * i)));
    out->push_back(uint8_t((position + 1) << 4 | (extra & 15)));
}

void RepeatCode8(std::vector<uint8_t>* out, uint32_t position, uint32_t length) {
    if (length <= kShortRepeatMax) {
        out->push_back(uint8_t((position + 1) << 4 | (length - 1)));
    } else if (length <= kRepeat8Max) {
        LongRepeat8(out, 0x0D, position, length - kRepeat8Base, 1);
    } else if (length <= kRepeat16Max) {
        LongRepeat8(out, 0x0E, position, length - kRepeat16Base, 2);
    } else {
        LongRepeat8(out, 0x0F, position, length - kRepeat32Base, 4);
    }
}

// The first code names the run's position; the rest repeat position 0, where
// the first code has put the value.
void RepeatRun8(std::vector<uint8_t>* out, uint32_t position, uint32_t length) {
    while (length > 0) {
        uint32_t part = NextRepeatPart8(length);
        RepeatCode8(out, position, part);
        position = 0;
        length -= part;
    }
}

uint32_t LiteralBytes8(uint32_t length) {
    if (length <= kShortLiteralMax) return 2;
    if (length <= kLiteral8Max) return 3;
    if (length <= kLiteral16Max) return 4;
    return 6;
}

void LiteralCode8(std::vector<uint8_t>* out, uint8_t value, uint32_t length) {
    if (length <= kShortLiteralMax) {
        out->push_back(uint8_t(length - 1));
    } else if (length <= kLiteral8Max) {
        out->push_back(0x0A);
        out->push_back(uint8_t(length - kLiteral8Base));
    } else if (length <= kLiteral16Max) {
        out->push_back(0x0B);
        AppendLe16(out, uint16_t(length - kLiteral16Base));
    } else {
        out->push_back(0x0C);
        AppendLe32(out, length - kLiteral32Base);
    }
    out->push_back(value);
}

// A new value: one literal code, then repeats of position 0 for the rest. For
// each literal form the longest part it can take leaves the shortest rest,
// so only those four candidates need comparing. Ties go to the longer
// literal: fewer codes for the same bytes.
void LiteralRun8(std::vector<uint8_t>* out, uint8_t value, uint32_t length) {
    const uint32_t candidates[4] = {
        std::min(length, kShortLiteralMax),
        length >= kLiteral8Base ? std::min(length, kLiteral8Max) : 0,
        length >= kLiteral16Base ? std::min(length, kLiteral16Max) : 0,
        length >= kLiteral32Base ? length : 0,
    };
    uint32_t best = candidates[0];
    uint32_t bestBytes = LiteralBytes8(best) + RepeatBytes8(length - best);
    for (uint32_t part : candidates) {
        if (part == 0) continue;
        uint32_t bytes = LiteralBytes8(part) + RepeatBytes8(length - part);
        if (bytes <= bestBytes) {
            best = part;
            bestBytes = bytes;
        }
    }
    LiteralCode8(out, value, best);
    RepeatRun8(out, 0, length - best);
}

// ---- 24-bit stream ----------------------------------------------------------
//
// Reference to the pixel at list index i (0..127), moving it to the front:
//   0xA0-0xFF             1 byte   1 to 3 pixels, i below 32
//   0x80-0x9F d           2 bytes  1 to 63: count = 2 (c & 31) + (d >> 7), i = d & 127
//   0x80 d n32            6 bytes  any count (d below 0x80)
// New pixels, each entering the list (never merged with an equal entry; the
// last entry drops out):
//   0x02-0x7F P           4 bytes  the pixel 2 to 127 times
//   0x00 n32 P            8 bytes  any count
//   0x01 k P1 ... Pk      2 + 3k   k pixels once each, k up to 255

constexpr uint32_t kRecentPixelCount = 128;
constexpr uint32_t kShortRefIndexLimit = 32;
constexpr uint32_t kShortRefMax = 3;
constexpr uint32_t kRefMax = 63;
constexpr uint32_t kLiteralRunMax = 127;
constexpr uint32_t kGroupMax = 255;

// Bytes of the cheapest references repeating the pixel at the front.
uint32_t RefBytes24(uint32_t length) {
    if (length == 0) return 0;
    if (length <= kShortRefMax) return 1;
    if (length <= kRefMax) return 2;
    if (length <= kRefMax + kShortRefMax) return 3;
    if (length <= 2 * kRefMax) return 4;
    if (length <= 2 * kRefMax + kShortRefMax) return 5;
    return 6;
}

void RefCode24(std::vector<uint8_t>* out, uint32_t index, uint32_t count) {
    if (count <= kShortRefMax && index < kShortRefIndexLimit) {
        out->push_back(uint8_t(0xA0 + ((count - 1) << 5) + index));
    } else if (count <= kRefMax) {
        out->push_back(uint8_t(0x80 | (count >> 1)));
        out->push_back(uint8_t((count & 1) << 7 | index));
    } else {
        out->push_back(0x80);
        out->push_back(uint8_t(index));
        AppendLe32(out, count);
    }
}

// Follows RefBytes24. The first code may name an index of 32 or more, which
// the one-byte form cannot; RefCode24 then writes the two-byte form, still the
// cheapest code for that part, and the split stays the cheapest one.
void RefRun24(std::vector<uint8_t>* out, uint32_t index, uint32_t length) {
    while (length > 0) {
        uint32_t part;
        if (length <= kRefMax) {
            part = length;
        } else if (length <= 2 * kRefMax + kShortRefMax) {
            part = kRefMax;
        } else {
            part = length;
        }
        RefCode24(out, index, part);
        index = 0;
        length -= part;
    }
}

uint32_t PixelAt(const uint8_t* pixels, size_t i) {
    const uint8_t* p = pixels + 3 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

class Encoder24 {
public:
    // With substitute set, a pixel of the list's far end (index 32 or more,
    // where a reference costs two bytes) met once between new single pixels
    // is written as one more pixel of their group instead: three bytes in
    // place of a two-byte reference and a new group header. It changes the
    // list (the pixel is pushed, the last entry drops out), so the caller
    // keeps this stream only when it turns out smaller.
    Encoder24(std::vector<uint8_t>* output, bool substitute) : out(output), substitute(substitute) {
        std::memset(recent, 0, sizeof recent);
        std::memset(members, 0, sizeof members);
        members[Bucket(0)] = kRecentPixelCount;
    }

    void Encode(const uint8_t* pixels, size_t count) {
        size_t pos = 0;
        while (pos < count) {
            uint32_t pixel = PixelAt(pixels, pos);
            size_t end = pos + 1;
            size_t limit = std::min(count, pos + kMaxRunPixels);
            while (end < limit && PixelAt(pixels, end) == pixel) ++end;
            uint32_t length = uint32_t(end - pos);
            int index = Find(pixel);
            if (index >= int(kShortRefIndexLimit) && length == 1 && substitute && GroupHasRoom() &&
                end < count) {
                int next = Find(PixelAt(pixels, end));
                if (next < 0 || next == int(kRecentPixelCount) - 1) {
                    index = -1;
                    ++substitutions;
                }
            }
            if (index >= 0) {
                CloseGroup();
                RefRun24(out, uint32_t(index), length);
                MoveToFront(uint32_t(index), pixel);
            } else {
                NewRun(pixel, length);
                Push(pixel);
            }
            pos = end;
        }
        CloseGroup();
    }

    uint64_t Substitutions() const { return substitutions; }

private:
    static uint32_t Bucket(uint32_t pixel) { return (pixel * 0x9E3779B1u) >> 20; }

    // The bucket counts say for certain when a pixel is not in the list,
    // which is most of the time for photographs and noise.
    int Find(uint32_t pixel) const {
        if (members[Bucket(pixel)] == 0) return -1;
        for (uint32_t i = 0; i < kRecentPixelCount; ++i) {
            if (recent[i] == pixel) return int(i);
        }
        return -1;
    }

    void MoveToFront(uint32_t index, uint32_t pixel) {
        std::memmove(recent + 1, recent, index * sizeof recent[0]);
        recent[0] = pixel;
    }

    void Push(uint32_t pixel) {
        --members[Bucket(recent[kRecentPixelCount - 1])];
        std::memmove(recent + 1, recent, (kRecentPixelCount - 1) * sizeof recent[0]);
        recent[0] = pixel;
        ++members[Bucket(pixel)];
    }

    bool GroupHasRoom() const { return groupOpen && groupCount < kGroupMax; }

    void PutPixel(uint32_t pixel) {
        out->push_back(uint8_t(pixel));
        out->push_back(uint8_t(pixel >> 8));
        out->push_back(uint8_t(pixel >> 16));
    }

    void AddToGroup(uint32_t pixel) {
        if (!GroupHasRoom()) {
            CloseGroup();
            out->push_back(0x01);
            groupAt = out->size();
            out->push_back(0);
            groupCount = 0;
            groupOpen = true;
        }
        PutPixel(pixel);
        ++groupCount;
    }

    void CloseGroup() {
        if (!groupOpen) return;
        (*out)[groupAt] = uint8_t(groupCount);
        groupOpen = false;
    }

    // A new pixel. Alone, it joins the group of new single pixels. A longer
    // run gets a literal code of its own: ending the group with its first
    // pixel and repeating that by references is never cheaper (three bytes
    // plus at least one for the rest, against four for up to 127 pixels).
    void NewRun(uint32_t pixel, uint32_t length) {
        if (length == 1) {
            AddToGroup(pixel);
            return;
        }
        CloseGroup();
        uint32_t part = std::min(length, kLiteralRunMax);
        if (8 <= 4 + RefBytes24(length - part)) {
            out->push_back(0x00);
            AppendLe32(out, length);
            PutPixel(pixel);
        } else {
            out->push_back(uint8_t(part));
            PutPixel(pixel);
            RefRun24(out, 0, length - part);
        }
    }

    std::vector<uint8_t>* out;
    bool substitute;
    uint32_t recent[kRecentPixelCount];
    uint8_t members[4096];   // list entries per bucket, duplicates counted
    size_t groupAt = 0;
    uint32_t groupCount = 0;
    bool groupOpen = false;
    uint64_t substitutions = 0;
};

}  // namespace

void EncodeAig8Stream(const uint8_t* pixels, size_t count, std::vector<uint8_t>* out) {
    uint8_t recent[15];
    std::memcpy(recent, kRecentBytesStart, sizeof recent);
    // The encoder only writes a literal for a value missing from the list, so
    // the count per value is 0 or 1; kept as counts all the same.
    uint8_t members[256] = {};
    for (uint8_t v : recent) ++members[v];

    size_t pos = 0;
    while (pos < count) {
        uint8_t value = pixels[pos];
        size_t limit = std::min(count, pos + kMaxRunPixels);
        size_t end = pos + 1;
        while (end < limit && pixels[end] == value) ++end;
        uint32_t length = uint32_t(end - pos);
        if (members[value]) {
            uint32_t p = 0;
            while (recent[p] != value) ++p;
            RepeatRun8(out, p, length);
            std::memmove(recent + 1, recent, p);
            recent[0] = value;
        } else {
            LiteralRun8(out, value, length);
            --members[recent[14]];
            std::memmove(recent + 1, recent, 14);
            recent[0] = value;
            ++members[value];
        }
        pos = end;
    }
}

void EncodeAig24Stream(const uint8_t* pixels, size_t count, std::vector<uint8_t>* out) {
    size_t start = out->size();
    Encoder24 substituting(out, true);
    substituting.Encode(pixels, count);
    if (substituting.Substitutions() == 0) return;   // the plain stream would be the same
    std::vector<uint8_t> plain;
    plain.reserve(out->size() - start);
    Encoder24(&plain, false).Encode(pixels, count);
    if (plain.size() < out->size() - start) {
        out->resize(start);
        out->insert(out->end(), plain.begin(), plain.end());
    }
}

bool EncodeAig(const Picture& picture, bool compress, std::vector<uint8_t>* out,
               std::string* error) {
    if (picture.depth != 8 && picture.depth != 24) {
        *error = "only pictures of 8 or 24 bits per pixel can become AIG pictures";
        return false;
    }
    if (picture.width > kMaxPictureSide || picture.height > kMaxPictureSide) {
        *error = PictureSizeRefusal(picture.width, picture.height);
        return false;
    }
    size_t pixelBytes = size_t(picture.width) * picture.height * (picture.depth / 8);
    if (picture.pixels.size() != pixelBytes) {
        *error = "the picture's pixel data does not match its size";
        return false;
    }
    uint32_t bmpBytes = 0;
    if (!AigBmpBytes(picture.width, picture.height, picture.depth, &bmpBytes)) {
        *error = "the picture is too large: its BMP would pass 4 GiB, which the module cannot deliver";
        return false;
    }

    uint8_t header[kAigHeaderBytes] = {};
    std::memcpy(header, kAigSignature, sizeof kAigSignature);
    StoreLe16(header + 8, uint16_t(picture.width));
    StoreLe16(header + 10, uint16_t(picture.height));
    header[12] = AigDepthCode(picture.depth, compress);
    out->assign(header, header + kAigHeaderBytes);
    if (!compress) {
        out->insert(out->end(), picture.pixels.begin(), picture.pixels.end());
    } else {
        size_t count = size_t(picture.width) * picture.height;
        if (picture.depth == 8) {
            EncodeAig8Stream(picture.pixels.data(), count, out);
        } else {
            EncodeAig24Stream(picture.pixels.data(), count, out);
        }
        // The module hands out a member whose stored size equals its BMP size
        // as it is stored, unconverted. The decoder ignores bytes after the
        // picture, so one more byte keeps the picture a picture.
        if (out->size() == bmpBytes) out->push_back(0);
    }
    if (out->size() > 0xFFFFFFFFu) {
        *error = "the AIG picture would pass 4 GiB";
        return false;
    }
    return true;
}

void RidBytes(const Picture& picture, std::vector<uint8_t>* out) {
    out->assign(picture.palette.begin(), picture.palette.end());
}

bool ConvertDepth(Picture* picture, uint32_t depth, std::string* error) {
    if (depth == picture->depth) return true;
    size_t count = size_t(picture->width) * picture->height;
    if (depth == 24 && picture->depth == 8) {
        std::vector<uint8_t> pixels(count * 3);
        for (size_t i = 0; i < count; ++i) {
            uint32_t index = picture->pixels[i];
            if (index >= picture->paletteCount) {
                *error = "a pixel uses colour " + std::to_string(index) +
                         ", which the picture's palette does not define";
                return false;
            }
            const uint8_t* rgb = &picture->palette[3 * index];
            pixels[3 * i] = rgb[2];
            pixels[3 * i + 1] = rgb[1];
            pixels[3 * i + 2] = rgb[0];
        }
        picture->pixels.swap(pixels);
        picture->depth = 24;
        picture->paletteCount = 0;
        picture->palette.fill(0);
        return true;
    }
    if (depth == 8 && picture->depth == 24) {
        // Colours are numbered in the order the stream meets them: the first
        // fourteen then start out in the decoder's list of recent values
        // (0 to 13), so their first runs cost one byte instead of two.
        std::unordered_map<uint32_t, uint8_t> indexOf;
        indexOf.reserve(512);
        std::array<uint8_t, 768> palette{};
        std::vector<uint8_t> pixels(count);
        uint32_t colours = 0;
        uint32_t last = 0xFFFFFFFFu;
        uint8_t lastIndex = 0;
        for (size_t i = 0; i < count; ++i) {
            uint32_t pixel = PixelAt(picture->pixels.data(), i);
            if (pixel != last) {
                auto found = indexOf.find(pixel);
                if (found != indexOf.end()) {
                    lastIndex = found->second;
                } else {
                    if (colours == 256) {
                        *error = "the picture has more than 256 colours; an 8-bit picture "
                                 "needs 256 or fewer (no colours are merged)";
                        return false;
                    }
                    lastIndex = uint8_t(colours);
                    indexOf.emplace(pixel, lastIndex);
                    palette[3 * colours] = uint8_t(pixel >> 16);
                    palette[3 * colours + 1] = uint8_t(pixel >> 8);
                    palette[3 * colours + 2] = uint8_t(pixel);
                    ++colours;
                }
                last = pixel;
            }
            pixels[i] = lastIndex;
        }
        picture->pixels.swap(pixels);
        picture->depth = 8;
        picture->paletteCount = colours;
        picture->palette = palette;
        return true;
    }
    *error = "pictures can only be made 8 or 24 bits per pixel";
    return false;
}

bool MapToPalette(Picture* picture, const std::array<uint8_t, 768>& rid, std::string* error) {
    size_t count = size_t(picture->width) * picture->height;
    // The colour of each RID entry, and the first entry of each colour: a
    // colour the palette holds twice is written as its first entry.
    std::unordered_map<uint32_t, uint8_t> indexOf;
    indexOf.reserve(512);
    for (uint32_t i = 256; i-- > 0;)
        indexOf[uint32_t(rid[3 * i]) << 16 | uint32_t(rid[3 * i + 1]) << 8 | rid[3 * i + 2]] = uint8_t(i);

    std::vector<uint8_t> pixels(count);
    std::vector<uint32_t> missing;   // distinct colours not in the palette, in the order met
    std::unordered_map<uint32_t, bool> missingSeen;
    for (size_t i = 0; i < count; ++i) {
        uint32_t colour;
        if (picture->depth == 8) {
            uint32_t index = picture->pixels[i];
            if (index >= picture->paletteCount) {
                *error = "a pixel uses colour " + std::to_string(index) +
                         ", which the picture's palette does not define";
                return false;
            }
            const uint8_t* rgb = &picture->palette[3 * index];
            // An index whose colour is the palette's own there stays as it is,
            // so a picture already in this palette keeps its bytes.
            if (std::memcmp(rgb, &rid[3 * index], 3) == 0) {
                pixels[i] = uint8_t(index);
                continue;
            }
            colour = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        } else {
            colour = PixelAt(picture->pixels.data(), i);
        }
        auto found = indexOf.find(colour);
        if (found != indexOf.end()) {
            pixels[i] = found->second;
        } else if (missingSeen.emplace(colour, true).second) {
            missing.push_back(colour);
        }
    }
    if (!missing.empty()) {
        *error = std::to_string(missing.size()) + (missing.size() == 1 ? " colour is" : " colours are") +
                 " not in the palette: ";
        const size_t shown = std::min<size_t>(missing.size(), 5);
        for (size_t k = 0; k < shown; ++k) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%s#%06X", k ? ", " : "", unsigned(missing[k]));
            *error += hex;
        }
        if (missing.size() > shown) *error += ", ...";
        return false;
    }
    picture->pixels.swap(pixels);
    picture->depth = 8;
    picture->paletteCount = 256;
    picture->palette = rid;
    return true;
}
