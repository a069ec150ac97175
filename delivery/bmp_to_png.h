// BMP files as the module delivers them, written again as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Turns an 8-bit or 24-bit uncompressed BMP into a PNG: 8-bit pictures become
// paletted PNGs with the BMP's colours and indices, 24-bit ones RGB. Empty on
// success, else why the BMP cannot be converted.
std::string BmpToPng(const uint8_t* bmp, size_t bmpBytes, std::vector<uint8_t>* png);
