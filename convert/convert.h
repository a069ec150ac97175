// Pulling one member out of an archive: stored bytes, or an AIG picture turned
// into a complete BMP file.
#pragma once

#include <cstdint>

#include "host/morvu.h"

// The pixel area must hold height x RowStride(width, depth) bytes.
Result DecodeAig8(uint8_t* pixelArea, const uint8_t* member, uint32_t memberLength);
Result DecodeAig24(uint8_t* pixelArea, const uint8_t* member, uint32_t memberLength);

// Fills the 1,024-byte BMP colour table for an 8-bit picture of this archive.
constexpr uint32_t kPaletteBytes = 1024;
void LoadRidPalette(const char* archiveName, uint8_t* table);

Result ExtractStoredMember(const char* archiveName, uint32_t position, BlockHandle* outBlock);
Result ExtractConvertedMember(const char* archiveName, uint32_t position, BlockHandle* outBlock);
