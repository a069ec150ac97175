// What the module must deliver for a picture, built the plain way: BMP
// colour tables and whole BMP files, for the tests and the fuzz targets.
#pragma once

#include <cstdint>

#include "tests/support/fixtures.h"

// The 256-entry colour table (blue, green, red, zero) of the grey ramp.
Bytes GreyTable();
// The colour table from a RID file's 256 red, green, blue triples.
Bytes TableFromRid(const Bytes& rid);
// The BMP a picture must give, from its pixels in stream order (rows without
// padding) and, for 8 bits, its colour table. Padding is zero.
Bytes ExpectedBmp(uint32_t width, uint32_t height, uint32_t depth, const Bytes& pixels,
                  const Bytes& table = {});
