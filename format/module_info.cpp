/*
 * Defines the module's constant strings as one table read by position.
 */
#include "format/module_info.h"

// Too few strings would still compile, leaving null pointers at the end.
const char* const kModuleInfo[kModuleInfoCount] = {
    "00AM",
    "PIL/JAM NSC Archive Extractor/AIG Import Filter (c) 2026 the Morvu developers",
    "*.fgf",
    "PIL/JAM(FGF) Archives",
    "*.nsc",
    "PIL/JAM(NSC) Archives",
    "*.aig",
    "PIL/JAM(AIG) Graphics",
};
