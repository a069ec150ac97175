// A test-only writer of AIG pixel streams, and pictures to feed it. The random
// encoders use every code form the decoders know (short and long runs, 32-bit
// lengths that wrap, runs of length 0, empty and overlong groups, a last run
// longer than the pixels left, bytes after the end) in a mix fixed by the
// seed, so the same seed always gives the same bytes. The compact encoders
// write what a careful tool would: the shortest plain form of each run.
//
// Pixels are given in stream order, row 0 first, without row padding: one
// colour index per pixel for 8 bits, blue, green, red per pixel for 24 bits.
// Every encoder returns a whole member: the 16-byte header (compressed depth
// code 8 or 24) followed by the stream.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "tests/support/fixtures.h"

// A small generator with a fixed sequence on every platform (splitmix64).
class TestRandom {
public:
    explicit TestRandom(uint64_t seed) : state(seed) {}
    uint32_t Next();
    // Uniform in [0, n); n must not be 0.
    uint32_t Below(uint32_t n);
    // Uniform in [lo, hi].
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

private:
    uint64_t state;
};

Bytes EncodeAig8Random(uint16_t width, uint16_t height, const Bytes& pixels, uint32_t seed);
Bytes EncodeAig24Random(uint16_t width, uint16_t height, const Bytes& pixels, uint32_t seed);

// A stream of up to maxBytes - 1 random bytes, a third of them cut to the
// short codes of depth (8: 0x00-0x0F, 24: the bits of 0x83), so that many such
// streams get far into a picture.
Bytes RandomShortCodeStream(TestRandom& random, uint32_t depth, uint32_t maxBytes);

Bytes EncodeAig8(uint16_t width, uint16_t height, const Bytes& pixels);
Bytes EncodeAig24(uint16_t width, uint16_t height, const Bytes& pixels);

// width x height pixels of bytesPerPixel (1 or 3) bytes.
// Noise: every byte random.
Bytes NoisePixels(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t seed);
// Art: runs of a few dozen colours, with rows that often repeat the one
// before, as drawn pictures have.
Bytes ArtPixels(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t seed);

// The module's decoder for depth (8 or 24) on a whole member, as the
// extraction calls it: the header read, the stream after it, an area of
// areaBytes. ResultBadFormat when the member is shorter than its header.
Result DecodeMember(uint32_t depth, const Bytes& member, uint8_t* area, size_t areaBytes);
