#include "delivery/palettes.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "convert/convert.h"
#include "format/bytes.h"
#include "format/format.h"
#include "catalogue/catalogue.h"
#include "input/input_files.h"

static_assert(sizeof(RidColours) == kRidBytes, "a RID file's colours");

namespace {

// The module builds paths with "\" as Win32 does; the user reads "/". It
// also climbs from the archive's folder ("DATA/../GAME.RID"), which the user
// reads best as the short path from the same place ("GAME.RID"), but only
// when that names the same file: past a folder that is a symbolic link, ".."
// leads elsewhere.
std::string ForDisplay(const char* modulePath) {
    std::string path(modulePath);
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string shorter = std::filesystem::u8path(path).lexically_normal().generic_u8string();
    struct stat named, shown;
    if (shorter != path && ::stat(path.c_str(), &named) == 0 && ::stat(shorter.c_str(), &shown) == 0 &&
        named.st_dev == shown.st_dev && named.st_ino == shown.st_ino)
        return shorter;
    return path;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

PaletteChoice DescribeSearch(RidSearch search, const std::string& archive, const char* path, const uint8_t* rgb,
                             RidColours* colours) {
    PaletteChoice choice;
    switch (search) {
    case RidSearch::Found:
        choice.fromFile = true;
        choice.description = ForDisplay(path);
        if (colours) std::memcpy(colours->data(), rgb, colours->size());
        break;
    case RidSearch::Unusable:
        choice.description = "grey ramp, " + ForDisplay(path) +
                             " (the first .rid file found) is unreadable or shorter than 768 bytes";
        break;
    case RidSearch::NoneFound:
        choice.description = "grey ramp, no .rid file in " + FolderOf(archive) + ", its parent or the one above";
        break;
    }
    return choice;
}

}  // namespace

PaletteChoice FindArchivePalette(const std::string& archive, RidColours* colours) {
    char path[kRidPathBytes];
    uint8_t rgb[kRidBytes];
    RidSearch search = FindRidFile(archive.c_str(), path, rgb);
    return DescribeSearch(search, archive, path, rgb, colours);
}

PaletteChoice FindArchivePalette(Archive& archive, RidColours* colours) {
    const PaletteSlot& slot = SearchArchivePalette(archive.Path(), &archive.Palette());
    return DescribeSearch(RidSearch(slot.search), archive.Path(), slot.path, slot.rgb, colours);
}

std::vector<std::string> RidCandidates(const std::string& archive) {
    std::vector<std::string> found;
    std::string folder = FolderOf(archive);
    for (const char* up : {"", "/..", "/../.."}) {
        std::string dir = folder + up;
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".rid") == 0)
                    names.push_back(name);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) found.push_back(ForDisplay((dir + "/" + name).c_str()));
    }
    return found;
}

std::string RidCandidatesWarning(const std::string& archive, const PaletteChoice& used) {
    std::vector<std::string> candidates = RidCandidates(archive);
    if (candidates.size() < 2) return std::string();
    std::string text = std::to_string(candidates.size()) + " .rid files lie where the palette search looks:";
    for (size_t i = 0; i < candidates.size(); ++i) {
        text += (i ? ", " : " ") + candidates[i];
        if (used.fromFile && candidates[i] == used.description) text += " (used)";
    }
    return text + "; the module takes the first it finds, its own folder first, so a stray one colours every "
                  "archive below it (--palette FILE.rid names the right one)";
}

bool ReadRidFile(const std::string& path, RidColours* out, std::string* error) {
    // A FIFO named as the palette would block the open for ever.
    OwnedDescriptor file(OpenRegularFile(path, error));
    if (file.fd < 0) return false;
    size_t done = 0;
    while (done < out->size()) {
        ssize_t n = ::read(file.fd, out->data() + done, out->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("unreadable (") + std::strerror(errno) + ")";
            return false;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    if (done < out->size()) {
        *error = "not a RID palette: " + std::to_string(done) +
                 " bytes, where a RID file holds 768 (256 colours of red, green, blue)";
        return false;
    }
    // Any 768 bytes are colours, but an archive or picture named here is an
    // argument given in the wrong place, and its bytes would colour every
    // picture wrong without a word.
    if (ProbeArchive(path.c_str()).format) {
        *error = "an archive or picture the module reads, not a RID palette (768 bytes of red, green, blue)";
        return false;
    }
    return true;
}

uint32_t DeliveredBmpDepth(const uint8_t* bmp, size_t bytes) {
    if (bytes < kBmpHeaderBytes || bmp[0] != 'B' || bmp[1] != 'M') return 0;
    return LoadLe16(bmp + 28);
}

bool ReplaceBmpColours(uint8_t* bmp, size_t bytes, const RidColours& colours) {
    // The module's 8-bit BMP: headers, the 1,024-byte colour table (blue,
    // green, red, 0) at 54, then the rows.
    if (DeliveredBmpDepth(bmp, bytes) != 8 || bytes < kBmp8PixelOffset || LoadLe32(bmp + 10) < kBmp8PixelOffset)
        return false;
    RidColoursToTable(colours.data(), bmp + kBmpHeaderBytes);
    return true;
}
