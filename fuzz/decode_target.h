// One decoder on an arbitrary header and stream. The input is the member as
// stored: 16 header bytes (width at 8, height at 10) and the stream. The pixel
// area is allocated at exactly height x stride bytes, so a sanitizer sees any
// write past it, and the result and every pixel must match the plain
// reference reading (row padding is left out of the comparison: its content
// is the decoder's own).
#pragma once

#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_decode.h"

namespace fuzz {

inline int DecodeOne(const uint8_t* data, size_t size, uint16_t depth,
                     Result (*decode)(const AigHeader&, const uint8_t*, uint32_t, uint8_t*, size_t)) {
    // The header is taken from the input as it is, but short inputs are padded
    // with zeros so the size fields always exist; the decoder sees the padded
    // length.
    std::vector<uint8_t> member(data, data + size);
    if (member.size() < kAigHeaderBytes) member.resize(kAigHeaderBytes, 0);
    AigHeader header;
    ReadAigHeader(member.data(), member.size(), &header);   // 16 bytes at least: always read
    uint32_t width = header.width, height = header.height;
    uint64_t areaBytes = uint64_t(RowStride(header.width, depth)) * height;
    // Smaller than the module target's cap: the reference reading is slow, and
    // a megabyte of pixels already holds every length class of run.
    constexpr uint64_t kMaxDecodeBytes = 1u << 20;
    if (areaBytes > kMaxDecodeBytes || uint64_t(width) * height * 3 > kMaxDecodeBytes) return 0;

    // Exact-size copies: one byte past either is outside an allocation.
    uint8_t* stream = new uint8_t[member.size()];
    std::memcpy(stream, member.data(), member.size());
    uint8_t* area = new uint8_t[areaBytes];
    Result r = decode(header, stream + kAigHeaderBytes, uint32_t(member.size() - kAigHeaderBytes), area,
                      size_t(areaBytes));
    Require(r == ResultOk || r == ResultBadFormat || r == ResultNoMemory, "decoder result");

    const ReferenceDecoded want = ReferenceDecode(depth, stream, member.size());
    const Bytes& expected = want.pixels;
    if (r != ResultNoMemory) {
        Require(r == want.result, "result differs from the reference reading");
        const size_t rowBytes = size_t(width) * (depth / 8);
        if (r == ResultOk && rowBytes != 0) {
            for (uint32_t y = 0; y < height; ++y)
                Require(std::memcmp(area + size_t(y) * RowStride(header.width, depth), expected.data() + y * rowBytes,
                                    rowBytes) == 0,
                        "pixels differ from the reference reading");
        }
    }
    delete[] area;
    delete[] stream;
    return 0;
}

}  // namespace fuzz
