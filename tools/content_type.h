// The kind of a member told from its first bytes, for members whose names
// carry no extension.
#pragma once

#include <cstddef>
#include <cstdint>

// ".WAV" (RIFF....WAVE), ".BMP" ("BM"), ".AIG" (its signature), ".OGG"
// ("OggS"), ".PNG" (its signature), or "" for anything else.
const char* ExtensionFromContent(const uint8_t* bytes, size_t size);
