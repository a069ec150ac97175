// Archives the tool's tests run on, written into a fresh folder per test.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"
#include "writer/writer.h"

inline std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Bytes as lower-case hex digits, for comparing names that are not UTF-8.
inline std::string HexBytes(const std::string& s) {
    std::string h;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

// A PNG of the picture under name in dir, for the commands to read; a picture
// the encoder refuses fails the test.
inline std::string WritePngFile(const TempDir& dir, const std::string& name, const Picture& p) {
    Bytes png;
    std::string error;
    EXPECT_TRUE(EncodePng(p, &png, &error)) << error;
    return dir.Write(name, png);
}

// good.nsc holds, in order: an uncompressed 8-bit 3 x 2 picture (rows padded
// in the BMP), an uncompressed 24-bit 5 x 1 picture, a compressed 8-bit 6 x 3
// and a compressed 24-bit 4 x 2 picture, a wave, and a plain member; pal.rid
// lies beside it. data.fgf holds three members, one of them AIG data that an
// FGF archive delivers as stored. pic.aig is a single 24-bit picture.
struct ToolArchives {
    TempDir dir;
    std::vector<Bytes> nscMembers;
    NscBuilder nsc;
    std::vector<Bytes> fgfMembers;
    FgfBuilder fgf;
    std::string nscPath, fgfPath, aigPath, ridPath;

    ToolArchives() {
        Bytes pixels8 = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170};
        Bytes pixels24;
        for (int i = 0; i < 4 * 2 * 3; ++i) pixels24.push_back(uint8_t(i * 9 + 5));
        nscMembers = {
            AigPicture(3, 2, 0xF8, {1, 2, 3, 4, 5, 6}),
            AigPicture(5, 1, 0xE8, {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 14, 24, 34}),
            EncodeAig8(6, 3, pixels8),
            EncodeAig24(4, 2, pixels24),
            WaveMember(40),
            Bytes{'p', 'l', 'a', 'i', 'n', ' ', 'm', 'e', 'm', 'b', 'e', 'r', '\n'},
        };
        for (const Bytes& m : nscMembers) nsc.Add(m);
        fgfMembers = {
            Bytes{'h', 'e', 'l', 'l', 'o'},
            AigPicture(2, 2, 0xE8, Bytes(12, 0x42)),
            Bytes(300, 0x7E),
        };
        for (const Bytes& m : fgfMembers) fgf.Add(m);
        nscPath = dir.Write("good.nsc", nsc.Build());
        Bytes rid;
        for (int i = 0; i < 768; ++i) rid.push_back(uint8_t(i * 7));
        ridPath = dir.Write("pal.rid", rid);
        fgfPath = dir.Write("data.fgf", fgf.Build());
        aigPath = dir.Write("pic.aig", AigPicture(4, 3, 0xE8, Bytes(36, 0x33)));
    }

    // Member names as the module gives them for good.nsc.
    std::vector<std::string> NscNames() const {
        std::vector<std::string> names;
        for (size_t i = 0; i < nscMembers.size(); ++i) {
            std::string suffix = i < 4 ? ".BMP" : i == 4 ? ".WAV" : "";
            names.push_back(Hex8(nsc.OffsetOf(i)) + suffix);
        }
        return names;
    }
};
