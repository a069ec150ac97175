// Pictures decoded as their members arrive in pieces: the stream state
// carried from piece to piece on every processor path, against the whole
// member decoded at once, and GetFile on members longer than one piece of
// the file read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "convert/convert_testing.h"
#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"

namespace {

// Puts the selection back as it was, whatever a test forced.
class DecodePieces : public ::testing::Test {
protected:
    void TearDown() override { ForceDecodePath(before); }
    DecodePath before = SelectedDecodePath();
};

// The member's stream fed in pieces of the sizes the random source gives,
// as the extraction feeds it: the unused rest goes before the next piece.
Result DecodeInPieces(uint32_t depth, const Bytes& member, TestRandom& random, size_t largest, Bytes* area) {
    AigHeader header;
    if (!ReadAigHeader(member.data(), member.size(), &header)) return ResultBadFormat;
    header.depth = depth;
    area->assign(size_t(RowStride(header.width, uint16_t(depth))) * header.height, 0xCD);
    PictureDecode d;
    Result r = StartPicture(&d, header, area->data(), area->size());
    if (r != ResultOk) return r;
    Bytes buffer;
    size_t next = kAigHeaderBytes;
    for (;;) {
        size_t n = std::min(member.size() - next, size_t(random.Between(1, uint32_t(largest))));
        buffer.insert(buffer.end(), member.begin() + long(next), member.begin() + long(next + n));
        next += n;
        // An exact copy, so that a read past the piece is a read past a block.
        Bytes piece(buffer);
        size_t used = 0;
        bool complete = false;
        bool last = next == member.size();
        r = ContinuePicture(&d, piece.data(), piece.size(), last, &used, &complete);
        if (r != ResultOk || complete) return r;
        if (last) return ResultBadFormat;   // must not happen: the last piece ends it
        EXPECT_LT(piece.size() - used, kPieceTailBytes + largest) << "a piece left too much unused";
        buffer.erase(buffer.begin(), buffer.begin() + long(used));
    }
}

TEST_F(DecodePieces, AnyCutIntoPiecesDecodesAsTheWhole) {
    TestRandom random(77);
    uint32_t seed = 3;
    for (uint32_t depth : {8u, 24u}) {
        for (uint16_t w : {640, 333}) {
            for (int kind = 0; kind < 3; ++kind, ++seed) {
                Bytes pixels = kind == 0 ? ArtPixels(w, 40, depth / 8, seed) : NoisePixels(w, 40, depth / 8, seed);
                if (kind == 2)
                    for (uint8_t& p : pixels) p &= depth == 8 ? 0x0F : 0x03;
                const Bytes members[] = {
                    depth == 8 ? EncodeAig8(w, 40, pixels) : EncodeAig24(w, 40, pixels),
                    depth == 8 ? EncodeAig8Random(w, 40, pixels, seed) : EncodeAig24Random(w, 40, pixels, seed),
                    AigPicture(w, 40, uint8_t(256 - depth), pixels),   // uncompressed
                };
                // The rows with zero padding, as every decode leaves them.
                const uint32_t stride = RowStride(w, uint16_t(depth)), rowBytes = w * depth / 8;
                Bytes expected(size_t(stride) * 40, 0);
                for (uint32_t y = 0; y < 40; ++y)
                    std::memcpy(expected.data() + size_t(y) * stride, pixels.data() + size_t(y) * rowBytes, rowBytes);
                for (const Bytes& member : members) {
                    for (uint32_t i = 0; i <= uint32_t(BestDecodePath()); ++i) {
                        ForceDecodePath(DecodePath(i));
                        SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(w) + ", kind " +
                                     std::to_string(kind) + ", depth code " + std::to_string(member[12]) + ", " +
                                     DecodePathName(DecodePath(i)));
                        // Small pieces, and pieces around the tail's size.
                        for (size_t largest : {size_t(64), kPieceTailBytes * 2, size_t(5000)}) {
                            Bytes area;
                            ASSERT_EQ(DecodeInPieces(depth, member, random, largest, &area), ResultOk);
                            ASSERT_EQ(area, expected);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(DecodePieces, AStreamThatEndsEarlyFailsInAnyPiece) {
    TestRandom random(5);
    Bytes pixels = ArtPixels(64, 30, 3, 9);
    Bytes member = EncodeAig24Random(64, 30, pixels, 9);
    for (size_t cut = 17; cut < member.size(); cut += 7) {
        Bytes part(member.begin(), member.begin() + long(cut)), area;
        Bytes whole(size_t(RowStride(64, 24)) * 30);
        Result want = DecodeMember(24, part, whole.data(), whole.size());
        ASSERT_EQ(DecodeInPieces(24, part, random, 300, &area), want) << "cut at " << cut;
    }
}

TEST(GetFilePieces, MembersLongerThanAPieceOfTheRead) {
    // Noise streams are longer than their pictures: several pieces each,
    // with codes and groups across the joins; the padded width stages rows.
    TempDir dir;
    for (uint32_t depth : {8u, 24u}) {
        for (uint16_t w : {1024, 1023}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(w));
            Bytes pixels = NoisePixels(w, 300, depth / 8, w + depth);
            Bytes member = depth == 8 ? EncodeAig8Random(w, 300, pixels, 4) : EncodeAig24(w, 300, pixels);
            ASSERT_GT(member.size(), 3u * 256 * 1024);
            std::string path = dir.Write("p" + std::to_string(depth) + "-" + std::to_string(w) + ".aig", member);
            int32_t result = -1;
            Bytes bmp = FetchMember(path, 0, &result);
            ASSERT_EQ(result, ResultOk);
            uint32_t offset = depth == 8 ? 1078 : 54, stride = RowStride(w, uint16_t(depth)), rowBytes = w * depth / 8;
            ASSERT_EQ(bmp.size(), offset + size_t(stride) * 300);
            for (uint32_t y = 0; y < 300; ++y)
                ASSERT_EQ(std::memcmp(bmp.data() + offset + size_t(y) * stride, pixels.data() + size_t(y) * rowBytes,
                                      rowBytes),
                          0)
                    << "row " << y;
            // Cut inside the third piece: the stream ends early.
            std::string cut = dir.Write("cut" + std::to_string(depth) + "-" + std::to_string(w) + ".aig",
                                        Bytes(member.begin(), member.begin() + 600 * 1024));
            FetchMember(cut, 0, &result);
            EXPECT_EQ(result, ResultBadFormat);
        }
    }
}

}  // namespace
