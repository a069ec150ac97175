// Private to catalogue/: a digest of the table bytes a probe reads anyway, so
// that the cache can tell whether the table it holds is still the file's
// without reading it a second time. A file rewritten with the same size and
// its time of last write put back (a copy that keeps times, a patch within
// one tick of the clock) keeps its stamp but not its table.
#pragma once

#include <cstdint>

#include "format/bytes.h"

class TableDigest {
public:
    // A 32-bit lane, one multiply a step. Each step is a bijection of the
    // lane for fixed values and of either value for a fixed lane, so a table
    // that differs in a single value always gives another digest; more
    // changes collide only by chance, one in 2^32. A pair goes in with b's
    // halves swapped, so that small offsets and lengths fill different halves.
    void Add(uint32_t a, uint32_t b) { x = Mix(x ^ a ^ Swap(b)); }
    void Add(uint32_t a) { x = Mix(x ^ a); }
    // A run of count FGF entries (offset at 4, length at 8, 12 bytes each) in
    // a loop of its own, two entries a turn in two lanes joined at the end.
    // Inside the probe's loop the lane spilled to the stack on i686 and the
    // probe of a 100,000-entry table under Wine took 1.9 ns an entry instead
    // of 1.1; this way 1.6. The digest depends on where the runs start, which
    // the reads decide; a probe of the same file reads it the same way.
    void AddEntries(const uint8_t* e, uint32_t count) {
        uint32_t a = x, b = 0x85EBCA77u;
        for (; count >= 2; count -= 2, e += 24) {
            a = Mix(a ^ LoadLe32(e + 4) ^ Swap(LoadLe32(e + 8)));
            b = Mix(b ^ LoadLe32(e + 16) ^ Swap(LoadLe32(e + 20)));
        }
        if (count) a = Mix(a ^ LoadLe32(e + 4) ^ Swap(LoadLe32(e + 8)));
        x = Mix(a ^ b);
    }
    uint64_t Value() const { return x; }

private:
    static uint32_t Swap(uint32_t v) { return v << 16 | v >> 16; }
    static uint32_t Mix(uint32_t v) {
        v *= 0x9E3779B1u;
        return v << 15 | v >> 17;
    }
    uint32_t x = 0x243F6A88u;
};
