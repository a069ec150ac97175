// --salvage for extract and test: the members of a damaged NSC or FGF archive
// that lie wholly inside the file, taken out through the catalogue's salvage
// reading of its table, with what was left out named and why. Never the
// default: the module refuses such an archive whole, and so do the commands
// without the option.
#pragma once

#include <cstdint>
#include <string>

#include "delivery/delivery.h"

struct SalvageOptions {
    bool raw = false;
    bool png = false;
    bool force = false;
    bool verbose = false;
    bool quiet = false;
    bool havePalette = false;
    RidColours palette{};
    uint64_t maxPixels = 0;
};

// Writes what can be saved into dir. Exit code: 0 when every member was
// intact and written, 1 otherwise.
int SalvageExtract(const std::string& archive, const std::string& dir, const SalvageOptions& options);
// Reads and decodes what can be saved, writing nothing.
int SalvageTest(const std::string& archive, bool quiet);
