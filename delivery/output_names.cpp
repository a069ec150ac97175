#include "delivery/output_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "convert/convert.h"
#include "platform/platform.h"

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
    if (IsReservedFileName(name.c_str()))
        return "name '" + name + "' is reserved by Windows (a device such as CON or COM1, one of < > : \" | ? *, "
               "or a dot or space at the end)";
    return std::string();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ReplaceBmpExtension(const std::string& name, const char* extension) {
    if (name.size() < 4) return name;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (tail != ".BMP") return name;
    return name.substr(0, name.size() - 4) + extension;
}

std::string ReplaceRefusal(const std::string& path, WrittenKind kind) {
    // "nul.aig" would be found as the device, and refused as a file of
    // another kind; it is refused for what it is.
    size_t slash = path.find_last_of("/\\");
    if (IsReservedFileName(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1))
        return "is a name Windows reserves (a device such as CON or COM1, one of < > : \" | ? *, or a dot or "
               "space at the end); choose another";
    // Through a symbolic link, the file it names is the one replaced.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::string();
    const Content content = kind == WrittenKind::Aig   ? Content::Aig
                            : kind == WrittenKind::Png ? Content::Png
                            : kind == WrittenKind::Nsc ? Content::Nsc
                                                       : Content::Fgf;
    const char* words = kind == WrittenKind::Aig   ? "an AIG picture"
                        : kind == WrittenKind::Png ? "a PNG picture"
                        : kind == WrittenKind::Nsc ? "an NSC archive"
                        : kind == WrittenKind::Fgf ? "an FGF archive"
                                                   : "a RID palette (768 bytes)";
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (kind == WrittenKind::Png && S_ISREG(st.st_mode) && st.st_size == 0) return std::string();
    if (kind == WrittenKind::Rid) {
        if (S_ISREG(st.st_mode) && st.st_size == off_t(kRidBytes)) return std::string();
        return std::string("exists and is not ") + words + "; --force replaces it";
    }
    uint8_t head[8] = {};
    ssize_t got = -1;
    int fd = S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        got = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
    }
    if (got > 0 && SniffContent(head, size_t(got)) == content) return std::string();
    return std::string("exists and is not ") + words + "; --force replaces it";
}

// "cg.nsc" gives "cg". A name without an extension would give the archive's
// own name, so it gets ".out" added instead (our choice: predictable, and it
// never names the archive itself). What would leave the current folder or
// make an odd name is refused, not repaired: "...aig" would give "..", and a
// control byte would be a name nobody can type.
std::string DefaultOutputFolder(const std::string& archive, std::string* folder) {
    size_t slash = archive.find_last_of("/\\");
    std::string base = slash == std::string::npos ? archive : archive.substr(slash + 1);
    size_t dot = base.rfind('.');
    *folder = dot == std::string::npos || dot == 0 ? base + ".out" : base.substr(0, dot);
    std::string reason = UnsafeNameReason(*folder);
    if (reason.empty()) return reason;
    folder->clear();
    return "the archive's name gives no folder to write to (" + reason + "); give one with -o DIR";
}
