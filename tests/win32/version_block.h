// Reads the raw VS_VERSIONINFO block of a module's version resource, to list
// what it holds beyond what VerQueryValue can be asked for by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VersionSummary {
    std::vector<std::string> tables;   // the string tables' names, e.g. "041104B0"
    std::vector<std::string> keys;     // every key of every string table
};

// False when the block does not hold together: a node longer than what
// contains it, a key without its terminator, or no VS_VERSION_INFO root.
bool ParseVersionBlock(const uint8_t* data, size_t bytes, VersionSummary* out);
