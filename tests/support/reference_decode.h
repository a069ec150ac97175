// A plain, slow reading of both AIG pixel streams, one code at a time, with
// every bound tested where it is read: what the module's decoders must agree
// with, for the unit tests and the fuzz targets alike. A long repeat whose t
// names position -1 stops the reading with ResultBadFormat, as the module's
// 8-bit decoder does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/fixtures.h"

struct ReferenceDecoded {
    Result result = ResultBadFormat;   // ResultOk or ResultBadFormat
    // width x height pixels in stream order, rows without padding (one index
    // or blue, green, red per pixel); bytes not produced are 0.
    Bytes pixels;
    size_t produced = 0;   // bytes of pixels written before the result
};

// member is the whole member as stored: the 16-byte header (width at 8,
// height at 10; shorter is ResultBadFormat) and the stream. depth is 8 or 24.
ReferenceDecoded ReferenceDecode(uint32_t depth, const uint8_t* member, size_t memberBytes);
