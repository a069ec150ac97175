// The colours 8-bit pictures get: which RID file the module's own search
// picks for an archive, a RID file the user names instead, and putting its
// colours into a delivered BMP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

using RidColours = std::array<uint8_t, 768>;   // red, green, blue, as a RID file holds them

struct PaletteChoice {
    bool fromFile = false;     // false: the grey ramp
    std::string description;   // "../GAME.RID", or "grey ramp, ..." saying why
};

// What the module's search finds for the archive (its own lookup, asked to
// name the file it chose), in words for the user; the colours too when
// colours is given and a file was found.
PaletteChoice FindArchivePalette(const std::string& archive, RidColours* colours = nullptr);
// The same for an open archive, from the search it makes once for its pictures.
PaletteChoice FindArchivePalette(Archive& archive, RidColours* colours = nullptr);

// Every .rid file (letter case ignored) in the archive's folder, its parent
// and the one above, nearest first, as the user reads their paths: the files
// the module's search looks at (the first it finds wins). More than one means a stray file may
// colour every archive below it, which 'info -v' and 'extract -v' warn of.
std::vector<std::string> RidCandidates(const std::string& archive);
// The warning for more than one candidate, naming them and the one used
// ("" for at most one).
std::string RidCandidatesWarning(const std::string& archive, const PaletteChoice& used);

// Reads the first 768 bytes of a RID file. False, with the words for the user,
// when it is not a regular file, cannot be read, is shorter, or is an archive
// or picture the module reads.
bool ReadRidFile(const std::string& path, RidColours* out, std::string* error);

// The bits per pixel of a BMP the module delivered, or 0 when it is none.
uint32_t DeliveredBmpDepth(const uint8_t* bmp, size_t bytes);

// Replaces the 256-colour table of an 8-bit BMP the module delivered; the
// indices stay as they are. False when the BMP has no such table.
bool ReplaceBmpColours(uint8_t* bmp, size_t bytes, const RidColours& colours);
