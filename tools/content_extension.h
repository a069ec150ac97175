// Extensions taken from what a member holds, for members the module names
// without one (FGF members, and NSC members that are neither pictures nor
// waves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/morvu.h"

// The bytes ExtensionFromFirstBytes looks at, at most.
constexpr size_t kContentSniffBytes = 12;

// ".WAV" for RIFF....WAVE, ".BMP" for "BM", ".AIG" for the AIG signature,
// ".OGG" for "OggS", ".PNG" for PNG's signature; empty for anything else or
// too few bytes. bytes holds the member's first bytes (fewer for a short member).
const char* ExtensionFromFirstBytes(const uint8_t* bytes, size_t size);

// The name a member is written under when delivered as stored: the module's
// name, with the extension from its first bytes added when that name has no
// extension of its own (a dot after which nothing is a separator).
std::string NameWithContentExtension(const std::string& moduleName, const uint8_t* firstBytes,
                                     size_t size);
