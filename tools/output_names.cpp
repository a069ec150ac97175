#include "tools/output_names.h"

#include <cctype>

// Such a name is refused, not rewritten (our choice): a file on disk then
// always carries its member's own name, and a packer can trust it.
std::string UnsafeNameReason(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name == "." || name == "..") return "name '" + name + "' is not a file name";
    for (unsigned char c : name) {
        // "\" is refused as well as "/": it separates folders on Windows, and a
        // name written there must mean the same file.
        if (c == '/' || c == '\\') return "name holds a path separator";
        if (c < 0x20 || c == 0x7F) return "name holds a control character";
    }
    return std::string();
}

std::string ReplaceBmpExtension(const std::string& name, const char* extension) {
    if (name.size() < 4) return name;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (tail != ".BMP") return name;
    return name.substr(0, name.size() - 4) + extension;
}
