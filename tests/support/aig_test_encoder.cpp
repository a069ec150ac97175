/*
 * Writes pixels as AIG streams for the decoder tests, makes the pixels to feed in, and runs the
 * decoders on the result. Encode8 and Encode24 walk the picture run by run, writing a run as a
 * position in a list of recent values or as a literal, and then change their list as a reader must
 * change its own. Each list update therefore has to match the code just written, or later
 * positions name the wrong value. A null TestRandom gives one fixed encoding; a seeded one picks
 * among the valid forms, splits runs and adds odd but readable codes, repeatably for the same
 * seed.
 */
#include "tests/support/aig_test_encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "convert/convert.h"

// A SplitMix64 step: the state moves on by a fixed odd constant, the mixing works on a copy, and
// the upper 32 bits are returned. Equal seeds thus give equal pictures and streams on every
// platform.
uint32_t TestRandom::Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

// Scales by multiplying instead of taking a remainder, so the result lies in 0 to n - 1: for n =
// 15, a draw of 0x80000000 gives 7. An n of 0 gives 0.
uint32_t TestRandom::Below(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 32); }

namespace {

// Lengths are written so that the decoder's 32-bit sums give them back.
void PutLength(Bytes& b, int operandBytes, uint32_t v) {
    // The casts cut off high bits, so callers pick a form whose operand fits: a literal of 266 in
    // form 0x0A stores 266 - 11 = 255, the largest single byte.
    if (operandBytes == 1) b.push_back(uint8_t(v));
    if (operandBytes == 2) PutU16(b, uint16_t(v));
    if (operandBytes == 4) PutU32(b, v);
}

// ---- 8 bits: a list of 15 recent values, move to front --------------------

struct List8 {
    // The starting list is part of the format: the first code may already name a position, so
    // these values must equal the reader's.
    std::array<uint8_t, 15> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255};
    // Entries in front of p move back by one and those behind it stay; position 0 changes nothing.
    void Repeat(uint32_t p) {
        uint8_t x = v[p];
        for (uint32_t j = p; j > 0; --j) v[j] = v[j - 1];
        v[0] = x;
    }
    // Drops the last entry without looking for x in the list, so a value can stand there more than
    // once.
    void Literal(uint8_t x) {
        for (uint32_t j = 14; j > 0; --j) v[j] = v[j - 1];
        v[0] = x;
    }
};

// A repeat of position p, length L, in one of the forms that can say it.
void PutRepeat8(Bytes& b, uint32_t p, uint32_t length, TestRandom* random) {
    // Forms are added shortest first, so front() is the shortest when there is no random. Length 0
    // fits only the 0x0F form, which needs random for lengths that small; without it the list
    // would be empty.
    std::vector<int> forms;
    if (length >= 1 && length <= 16) forms.push_back(0);
    if (length >= 17 && length <= 4112) forms.push_back(0x0D);
    if (length >= 289 && length <= 1048864) forms.push_back(0x0E);
    if (length >= 65841 || random) forms.push_back(0x0F);   // any length, by wrapping
    int form = random ? forms[random->Below(uint32_t(forms.size()))] : forms.front();
    // The position is stored plus one, which keeps the high nibble at 1 to 15; a first byte below
    // 0x10 is then free for literals and the long forms. Position 1, length 5 gives 0x24.
    uint32_t high = (p + 1) << 4;
    if (form == 0) {
        b.push_back(uint8_t(high | (length - 1)));
        return;
    }
    // The low four bits of the rest share the last byte with the position. Length 300 at position
    // 2 in form 0x0D: rest 283, operand 17, last byte 0x30 | 11, so 0D 11 3B.
    uint32_t base = form == 0x0D ? 17 : form == 0x0E ? 289 : 65841;
    uint32_t rest = length - base;   // wraps for a short length in the 32-bit form
    b.push_back(uint8_t(form));
    PutLength(b, form == 0x0D ? 1 : form == 0x0E ? 2 : 4, rest >> 4);
    b.push_back(uint8_t(high | (rest & 15)));
}

void PutLiteral8(Bytes& b, uint8_t value, uint32_t length, TestRandom* random) {
    std::vector<int> forms;
    // A short literal writes length - 1, at most 9, just below the codes 0x0A to 0x0C that
    // announce a longer length.
    if (length >= 1 && length <= 10) forms.push_back(0);
    if (length >= 11 && length <= 266) forms.push_back(0x0A);
    if (length >= 267 && length <= 65802) forms.push_back(0x0B);
    if (length >= 65803 || random) forms.push_back(0x0C);
    int form = random ? forms[random->Below(uint32_t(forms.size()))] : forms.front();
    if (form == 0) {
        b.push_back(uint8_t(length - 1));
    } else {
        uint32_t base = form == 0x0A ? 11 : form == 0x0B ? 267 : 65803;
        b.push_back(uint8_t(form));
        PutLength(b, form == 0x0A ? 1 : form == 0x0B ? 2 : 4, length - base);
    }
    b.push_back(value);
}

// Compares each following pixel with the one at the start. The limit must not exceed the pixels
// left, as it is all that stops the reads at the end; the result is at least 1.
uint32_t RunAt(const Bytes& pixels, size_t at, uint32_t bytesPerPixel, uint32_t limit) {
    uint32_t n = 1;
    while (n < limit && std::equal(pixels.begin() + long(at), pixels.begin() + long(at + bytesPerPixel),
                                   pixels.begin() + long(at + size_t(n) * bytesPerPixel)))
        ++n;
    return n;
}

// The count a run of length pixels claims: with random, the last run may
// claim more pixels than are left, as a damaged file does.
uint32_t ClaimedCount(uint32_t length, size_t pos, size_t total, TestRandom* random) {
    // Only the run that ends the picture may overclaim, since in any earlier place the surplus
    // would shift the pixels after it.
    if (random && pos + length == total && random->OneIn(3))
        return length + (random->OneIn(2) ? random->Between(1, 20) : random->Between(1, 100000));
    return length;
}

// With random, bytes after the end of the stream, which readers must ignore.
void AddTrailingBytes(Bytes& b, TestRandom* random) {
    if (random && random->OneIn(2))
        for (uint32_t n = random->Between(1, 8); n > 0; --n) b.push_back(uint8_t(random->Next()));
}

Bytes Encode8(uint16_t width, uint16_t height, const Bytes& pixels, TestRandom* random) {
    Bytes b = AigPicture(width, height, 8);
    uint32_t total = uint32_t(width) * height;
    // Both the run search and the lookups read up to total, so too few pixels end the test
    // program; surplus ones are ignored.
    if (pixels.size() < total) std::abort();
    List8 list;
    uint32_t pos = 0;
    while (pos < total) {
        if (random && random->OneIn(16)) {
            // A run of length 0 still changes the list.
            if (random->OneIn(2)) {
                uint8_t x = uint8_t(random->Next());
                b.push_back(0x0C);
                // The reader adds 65803 to the operand, so this one wraps the sum to exactly 0.
                PutU32(b, 0u - 65803u);
                b.push_back(x);
                list.Literal(x);
            } else {
                uint32_t p = random->Below(15);
                PutRepeat8(b, p, 0, random);
                list.Repeat(p);
            }
            continue;
        }
        uint8_t value = pixels[pos];
        uint32_t run = RunAt(pixels, pos, 1, total - pos);
        uint32_t length = run;
        // A shortened run leaves its remaining pixels to the next turn, which may code them in
        // another way.
        if (random && random->OneIn(3)) length = random->Between(1, run);
        uint32_t written = ClaimedCount(length, pos, total, random);
        std::vector<uint32_t> at;
        for (uint32_t p = 0; p < 15; ++p)
            if (list.v[p] == value) at.push_back(p);
        // With random, one listed value in four is still written as a literal. That puts
        // duplicates in the list, which is why all matching positions are collected above.
        if (!at.empty() && (!random || !random->OneIn(4))) {
            uint32_t p = random ? at[random->Below(uint32_t(at.size()))] : at.front();
            PutRepeat8(b, p, written, random);
            list.Repeat(p);
        } else {
            PutLiteral8(b, value, written, random);
            list.Literal(value);
        }
        // Advances by the pixels really covered, not by the claimed count, so pos lands on total
        // and the loop ends.
        pos += length;
    }
    AddTrailingBytes(b, random);
    return b;
}

// ---- 24 bits: a list of 128 recent pixels, move to front --------------------

uint32_t PixelAt(const Bytes& pixels, uint32_t i) {
    return uint32_t(pixels[3 * size_t(i)]) | uint32_t(pixels[3 * size_t(i) + 1]) << 8 |
           uint32_t(pixels[3 * size_t(i) + 2]) << 16;
}

void PutPixel(Bytes& b, uint32_t pixel) {
    b.push_back(uint8_t(pixel));
    b.push_back(uint8_t(pixel >> 8));
    b.push_back(uint8_t(pixel >> 16));
}

struct List24 {
    // Starts as 128 zeros, so a black pixel can be a reference from the first code on.
    std::vector<uint32_t> v = std::vector<uint32_t>(128, 0);
    void Front(uint32_t i) {
        uint32_t x = v[i];
        v.erase(v.begin() + i);
        v.insert(v.begin(), x);
    }
    void Enter(uint32_t x) {
        v.pop_back();
        v.insert(v.begin(), x);
    }
};

void PutReference24(Bytes& b, uint32_t index, uint32_t count, TestRandom* random) {
    // Form 0 packs count and index in one byte from 0xA0 up. Form 1 spreads the count over two:
    // count 5, index 40 gives 82 A8. Form 2 is form 1 with count 0, the mark that a 32-bit count
    // follows; it takes any count, 0 included.
    std::vector<int> forms;
    if (index < 32 && count >= 1 && count <= 3) forms.push_back(0);
    if (count >= 1 && count <= 63) forms.push_back(1);
    if (random || forms.empty()) forms.push_back(2);
    int form = random ? forms[random->Below(uint32_t(forms.size()))] : forms.front();
    if (form == 0) {
        b.push_back(uint8_t(((4 + count) << 5) | index));
    } else if (form == 1) {
        b.push_back(uint8_t(0x80 | (count >> 1)));
        b.push_back(uint8_t(((count & 1) << 7) | index));
    } else {
        b.push_back(0x80);
        b.push_back(uint8_t(index));
        PutU32(b, count);
    }
}

void PutLiteral24(Bytes& b, uint32_t pixel, uint32_t count, TestRandom* random) {
    // A count of 1 cannot use the short form because byte 0x01 opens a group, and from 128 up the
    // top bit would make it a reference.
    if (count >= 2 && count <= 127 && (!random || !random->OneIn(3))) {
        b.push_back(uint8_t(count));
    } else {
        b.push_back(0x00);
        PutU32(b, count);
    }
    PutPixel(b, pixel);
}

Bytes Encode24(uint16_t width, uint16_t height, const Bytes& pixels, TestRandom* random) {
    Bytes b = AigPicture(width, height, 24);
    uint32_t total = uint32_t(width) * height;
    if (pixels.size() < size_t(total) * 3) std::abort();
    List24 list;
    uint32_t pos = 0;
    while (pos < total) {
        if (random && random->OneIn(16)) {
            switch (random->Below(3)) {
            case 0: {   // a literal of length 0 still enters the list
                uint32_t x = random->Next() & 0xFFFFFF;
                b.push_back(0x00);
                PutU32(b, 0);
                PutPixel(b, x);
                list.Enter(x);
                break;
            }
            case 1: {   // a reference of length 0 still moves to the front
                uint32_t i = random->Below(128);
                PutReference24(b, i, 0, random);
                list.Front(i);
                break;
            }
            // A group of no pixels: it yields nothing and leaves the list alone.
            default: b.insert(b.end(), {0x01, 0x00}); break;
            }
            continue;
        }
        uint32_t pixel = PixelAt(pixels, pos);
        uint32_t run = RunAt(pixels, size_t(pos) * 3, 3, total - pos);
        uint32_t length = run;
        if (random && random->OneIn(3)) length = random->Between(1, run);
        auto found = std::find(list.v.begin(), list.v.end(), pixel);
        std::vector<uint32_t> at;
        for (uint32_t i = 0; i < 128; ++i)
            if (list.v[i] == pixel) at.push_back(i);
        bool group = random ? random->OneIn(3) : (at.empty() && length == 1);
        if (group) {
            // Single pixels, each once; a group that reaches the end may carry
            // pixels past it.
            uint32_t k = random ? random->Between(1, std::min<uint32_t>(255, total - pos))
                                : 1;
            // Extends the group while the next pixel stands alone and is not listed. The list is
            // still the one from before the group, so in A B A the second A is written out again.
            // The count is one byte, hence 255.
            if (!random)
                while (k < 255 && pos + k < total &&
                       RunAt(pixels, size_t(pos + k) * 3, 3, std::min<uint32_t>(2, total - pos - k)) ==
                           1 &&
                       std::find(list.v.begin(), list.v.end(), PixelAt(pixels, pos + k)) ==
                           list.v.end())
                    ++k;
            // The test k < 255 keeps the range for the surplus non-empty and the sum within the
            // count byte: k = 250 leaves room for 5.
            uint32_t extra = random && pos + k == total && k < 255 && random->OneIn(2)
                                 ? random->Between(1, 255 - k)
                                 : 0;
            b.push_back(0x01);
            b.push_back(uint8_t(k + extra));
            for (uint32_t i = 0; i < k; ++i) {
                uint32_t x = PixelAt(pixels, pos + i);
                PutPixel(b, x);
                list.Enter(x);
            }
            // Surplus pixels do not enter the list, as no code follows that could refer to it.
            for (uint32_t i = 0; i < extra; ++i) PutPixel(b, random->Next() & 0xFFFFFF);
            pos += k;
            continue;
        }
        uint32_t written = ClaimedCount(length, pos, total, random);
        if (!at.empty() && (!random || !random->OneIn(4))) {
            uint32_t i = random ? at[random->Below(uint32_t(at.size()))] : uint32_t(found - list.v.begin());
            PutReference24(b, i, written, random);
            list.Front(i);
        } else {
            PutLiteral24(b, pixel, written, random);
            list.Enter(pixel);
        }
        pos += length;
    }
    AddTrailingBytes(b, random);
    return b;
}

}  // namespace

Bytes EncodeAig8Random(uint16_t width, uint16_t height, const Bytes& pixels, uint32_t seed) {
    TestRandom random(seed);
    return Encode8(width, height, pixels, &random);
}

Bytes EncodeAig24Random(uint16_t width, uint16_t height, const Bytes& pixels, uint32_t seed) {
    TestRandom random(seed);
    return Encode24(width, height, pixels, &random);
}

Bytes EncodeAig8(uint16_t width, uint16_t height, const Bytes& pixels) {
    return Encode8(width, height, pixels, nullptr);
}

Bytes EncodeAig24(uint16_t width, uint16_t height, const Bytes& pixels) {
    return Encode24(width, height, pixels, nullptr);
}

Bytes NoisePixels(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t seed) {
    TestRandom random(seed);
    Bytes b(size_t(width) * height * bytesPerPixel);
    for (uint8_t& x : b) x = uint8_t(random.Next());
    return b;
}

// Makes rows with long runs and repeats, unlike noise. Half of the rows after the first copy the
// row before; in the others three runs in four take one of the first 6 colours, and most runs are
// 4 pixels or longer, cut at the row's end. At one byte per pixel only a colour's low byte is
// used.
Bytes ArtPixels(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t seed) {
    TestRandom random(seed);
    std::vector<uint32_t> colours(40);
    for (uint32_t& c : colours) c = random.Next() & 0xFFFFFF;
    size_t rowBytes = size_t(width) * bytesPerPixel;
    Bytes b(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = b.data() + rowBytes * y;
        if (y > 0 && random.OneIn(2)) {
            std::copy(row - rowBytes, row, row);
            continue;
        }
        uint32_t x = 0;
        while (x < width) {
            uint32_t colour = colours[random.Below(random.OneIn(4) ? 40 : 6)];
            uint32_t run = std::min(width - x, random.OneIn(8) ? random.Between(1, 3)
                                                               : random.Between(4, 120));
            for (uint32_t i = 0; i < run; ++i, ++x)
                for (uint32_t k = 0; k < bytesPerPixel; ++k)
                    row[size_t(x) * bytesPerPixel + k] = uint8_t(colour >> (8 * k));
        }
    }
    return b;
}

// The depth argument chooses the decoder, not the header. A refused header returns before the size
// subtraction and leaves area untouched.
Result DecodeMember(uint32_t depth, const Bytes& member, uint8_t* area, size_t areaBytes) {
    AigHeader header;
    if (!ReadAigHeader(member.data(), member.size(), &header)) return ResultBadFormat;
    const uint8_t* stream = member.data() + kAigHeaderBytes;
    uint32_t streamBytes = uint32_t(member.size() - kAigHeaderBytes);
    return depth == 8 ? DecodeAig8(header, stream, streamBytes, area, areaBytes)
                      : DecodeAig24(header, stream, streamBytes, area, areaBytes);
}

// Gives 0 to maxBytes - 1 bytes. About a third are masked to make list and length codes frequent:
// at 8 bits 0x0F leaves literals and long forms, otherwise 0x83 leaves 0 to 3 and 0x80 to 0x83,
// the short literals, groups and references.
Bytes RandomShortCodeStream(TestRandom& random, uint32_t depth, uint32_t maxBytes) {
    Bytes stream(random.Below(maxBytes));
    for (uint8_t& b : stream) {
        b = uint8_t(random.Next());
        if (random.OneIn(3)) b = uint8_t(b & (depth == 8 ? 0x0F : 0x83));
    }
    return stream;
}
