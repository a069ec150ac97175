// Path splitting and the palette lookup on arbitrary names, with the
// double-byte lead-byte table on. The palette search is kept inside a scratch
// tree that holds a good, a short and a folder-shaped RID file.
#include <string>

#include "platform/platform_testing.h"
#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Require;

// scratch/t/pal.rid (good), scratch/t/a/b/short.rid (767 bytes),
// scratch/t/a/c/dir.rid/ (a folder); names are looked up from scratch/t/a/b/.
const std::string& SearchRoot() {
    static std::string root;
    if (root.empty()) {
        const std::string& dir = fuzz::ScratchDir("names");
        std::vector<uint8_t> bytes(768);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3);
        fuzz::WriteFile(dir + "/t/pal.rid", bytes.data(), bytes.size());
        fuzz::WriteFile(dir + "/t/a/b/short.rid", bytes.data(), 767);
        std::filesystem::create_directories(dir + "/t/a/c/dir.rid");
        root = dir + "/t/a/b/";
    }
    return root;
}

size_t Length(const char* s, size_t capacity) {
    const void* end = std::memchr(s, 0, capacity);
    Require(end != nullptr, "part not terminated");
    return size_t(static_cast<const char*>(end) - s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SelectAnsiCodePage(932);
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.substr(0, name.find('\0'));

    PathParts parts;
    std::memset(&parts, 0x7E, sizeof parts);
    SplitPath(name.c_str(), IsLeadByte, &parts);
    size_t lengths[] = {Length(parts.drive, sizeof parts.drive), Length(parts.folder, sizeof parts.folder),
                        Length(parts.baseName, sizeof parts.baseName),
                        Length(parts.extension, sizeof parts.extension)};
    Require(lengths[0] <= 2, "drive is at most two characters");
    // Nothing is cut when every part fits, so the parts rebuild the path.
    if (name.size() <= 255) {
        std::string whole = std::string(parts.drive) + parts.folder + parts.baseName + parts.extension;
        Require(whole == name, "parts rebuild the path");
    }

    // The lookup climbs at most two folders from the name's own folder; ".."
    // in the name could climb further, out of the scratch tree.
    std::string confined = name;
    for (size_t at = confined.find(".."); at != std::string::npos; at = confined.find("..", at))
        confined[at + 1] = '_';
    std::string archive = SearchRoot() + confined;
    uint8_t* table = new uint8_t[kBmpPaletteBytes];
    std::memset(table, 0xEE, kBmpPaletteBytes);
    LoadRidPalette(archive.c_str(), table);
    for (uint32_t i = 0; i < 256; ++i) Require(table[4 * i + 3] == 0, "every table entry written");
    delete[] table;
    return 0;
}
