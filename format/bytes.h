// Little-endian loads and stores: every multi-byte field of these formats, and
// of the BMP files built from them, is little-endian whatever the machine.
// The one helper set for the whole tree; pointers need no alignment.
//
// On a little-endian machine each is one unaligned memory access (the
// decoders' inner loops use them for whole words, and compilers do not
// reliably merge byte-wise stores into one); elsewhere the bytes are swapped.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define MORVU_SWAP16(v) __builtin_bswap16(v)
#define MORVU_SWAP32(v) __builtin_bswap32(v)
#define MORVU_SWAP64(v) __builtin_bswap64(v)
#else
#define MORVU_SWAP16(v) (v)
#define MORVU_SWAP32(v) (v)
#define MORVU_SWAP64(v) (v)
#endif

inline uint16_t LoadLe16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return MORVU_SWAP16(v);
}

inline uint32_t LoadLe32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return MORVU_SWAP32(v);
}

inline uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return MORVU_SWAP64(v);
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
    v = MORVU_SWAP16(v);
    std::memcpy(p, &v, 2);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    v = MORVU_SWAP32(v);
    std::memcpy(p, &v, 4);
}

inline void StoreLe64(uint8_t* p, uint64_t v) {
    v = MORVU_SWAP64(v);
    std::memcpy(p, &v, 8);
}

#undef MORVU_SWAP16
#undef MORVU_SWAP32
#undef MORVU_SWAP64
