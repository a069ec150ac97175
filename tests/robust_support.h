// Archives and checks shared by the sweep and concurrency tests: one valid
// archive of every kind the module reads, with the header and table fields a
// corruption sweep overwrites, and the rules every export's answer must keep.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/morvu.h"
#include "tests/support/fixtures.h"

namespace robust {

// A field of the file that a corruption sweep overwrites.
struct Field {
    const char* what;
    uint32_t offset;
    uint32_t width;   // 1, 2 or 4 bytes, little-endian
};

struct ArchiveFixture {
    std::string name;
    std::string extension;   // decides nothing but the single picture's member name
    Bytes bytes;
    std::vector<Field> fields;
};

// Small compressed streams, written out code by code.
// 3 x 2, 8 bits (row padding, so the staging path): 3 x 0x41, one repeat of
// the front entry, 2 x 0x7F.
inline Bytes Aig8Padded() { return AigPicture(3, 2, 8, {0x02, 0x41, 0x10, 0x01, 0x7F}); }
// 4 x 4, 8 bits: a long literal of 11, then 5 of list entry 1.
inline Bytes Aig8Square() { return AigPicture(4, 4, 8, {0x0A, 0x00, 0x41, 0x24}); }
// 2 x 2, 24 bits (row padding): a group of two literals, then one pixel twice.
inline Bytes Aig24Padded() {
    return AigPicture(2, 2, 24, {0x01, 0x02, 1, 2, 3, 4, 5, 6, 0x02, 7, 8, 9});
}
// 4 x 1, 24 bits: one pixel three times, then one reference to the front.
inline Bytes Aig24Row() { return AigPicture(4, 1, 24, {0x03, 0x10, 0x20, 0x30, 0xA0}); }
// Uncompressed rows: 6 x 2 at 8 bits, 4 x 2 at 24 bits.
inline Bytes Aig8Raw() {
    Bytes rows;
    for (uint8_t i = 0; i < 12; ++i) rows.push_back(uint8_t(0x30 + i));
    return AigPicture(6, 2, 0xF8, rows);
}
inline Bytes Aig24Raw() {
    Bytes rows;
    for (uint8_t i = 0; i < 24; ++i) rows.push_back(uint8_t(0x60 + i));
    return AigPicture(4, 2, 0xE8, rows);
}

inline void AddPictureFields(std::vector<Field>& fields, uint32_t at) {
    fields.push_back({"width", at + 8, 2});
    fields.push_back({"height", at + 10, 2});
    fields.push_back({"depth code", at + 12, 1});
}

inline ArchiveFixture FgfFixture() {
    FgfBuilder b;
    b.Add({'a', 'b', 'c'}).Add(Aig8Square()).Add(WaveMember(20)).Add({0x55});
    ArchiveFixture f{"fgf", ".fgf", b.Build(), {}};
    f.fields.push_back({"entry size", 4, 4});
    f.fields.push_back({"entry count", 8, 4});
    for (uint32_t i = 0; i < 4; ++i) {
        f.fields.push_back({"entry value", 12 + 12 * i, 4});
        f.fields.push_back({"entry offset", 16 + 12 * i, 4});
        f.fields.push_back({"entry length", 20 + 12 * i, 4});
    }
    return f;
}

inline ArchiveFixture NscFixture() {
    NscBuilder b;
    const Bytes members[] = {Aig8Padded(), Aig24Padded(), WaveMember(24), Bytes{1, 2, 3, 4, 5},
                             Aig8Raw(),    Aig24Row(),    Aig24Raw(),    Aig8Square()};
    for (const Bytes& m : members) b.Add(m);
    ArchiveFixture f{"nsc", ".nsc", b.Build(), {}};
    const uint32_t count = sizeof members / sizeof members[0];
    for (uint32_t i = 0; i <= count; ++i) f.fields.push_back({"table value", 4 + 4 * i, 4});
    for (uint32_t i = 0; i < count; ++i)
        if (members[i].size() >= 16 && members[i][0] == 'G') AddPictureFields(f.fields, b.OffsetOf(i));
    return f;
}

inline ArchiveFixture SinglePictureFixture(const char* name, Bytes picture) {
    ArchiveFixture f{name, ".aig", std::move(picture), {}};
    AddPictureFields(f.fields, 0);
    return f;
}

// Every valid archive the module reads, small enough to cut at every length.
inline std::vector<ArchiveFixture> AllFixtures() {
    return {
        FgfFixture(),
        NscFixture(),
        SinglePictureFixture("aig8", Aig8Padded()),
        SinglePictureFixture("aig8raw", Aig8Raw()),
        SinglePictureFixture("aig24", Aig24Padded()),
        SinglePictureFixture("aig24raw", Aig24Raw()),
    };
}

inline std::string LowerAscii(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace robust
