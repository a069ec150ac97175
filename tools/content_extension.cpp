/*
 * Picks an extension by comparing a member's first bytes with known signatures, and appends it to
 * names that have none. Lengths are passed explicitly because one signature contains a zero byte.
 */
#include "tools/content_extension.h"

#include <cstring>

namespace {

bool StartsWith(const uint8_t* bytes, size_t size, const char* prefix, size_t prefixBytes) {
    return size >= prefixBytes && std::memcmp(bytes, prefix, prefixBytes) == 0;
}

}  // namespace

const char* ExtensionFromFirstBytes(const uint8_t* bytes, size_t size) {
    if (size >= 12 && StartsWith(bytes, size, "RIFF", 4) && std::memcmp(bytes + 8, "WAVE", 4) == 0)
        return ".WAV";
    if (StartsWith(bytes, size, "GCmpSH0\0", 8)) return ".AIG";
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return ".PNG";
    if (StartsWith(bytes, size, "OggS", 4)) return ".OGG";
    if (StartsWith(bytes, size, "BM", 2)) return ".BMP";
    return "";
}

std::string NameWithContentExtension(const std::string& moduleName, const uint8_t* firstBytes,
                                     size_t size) {
    // Only a dot in the last path component counts: 'a.b/voice' has a separator after its dot, so
    // it still gets an extension.
    size_t dot = moduleName.rfind('.');
    if (dot != std::string::npos && moduleName.find_first_of("/\\", dot) == std::string::npos)
        return moduleName;
    return moduleName + ExtensionFromFirstBytes(firstBytes, size);
}
