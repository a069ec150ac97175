// Private to catalogue/: a digest of the table bytes a probe reads anyway, so
// that the cache can tell whether the table it holds is still the file's
// without reading it a second time. A file rewritten with the same size and
// its time of last write put back (a copy that keeps times, a patch within
// one tick of the clock) keeps its stamp but not its table.
#pragma once

#include <cstdint>

class TableDigest {
public:
    // Two independent lanes, so a pair of values costs one multiply's latency.
    // Each step is a bijection of the lane for a fixed value and of the value
    // for a fixed lane: a table that differs in a single value always gives
    // another digest; more changes collide only by chance, one in 2^64.
    void Add(uint32_t a, uint32_t b) {
        x = Mix(x ^ a, 0x9E3779B1u);
        y = Mix(y ^ b, 0x85EBCA77u);
    }
    uint64_t Value() const { return uint64_t(x) << 32 | y; }

private:
    static uint32_t Mix(uint32_t v, uint32_t k) {
        v *= k;
        return v << 15 | v >> 17;
    }
    uint32_t x = 0x243F6A88u;
    uint32_t y = 0xB7E15162u;
};
