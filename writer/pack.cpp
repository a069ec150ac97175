// Writing NSC and FGF archives.
//
// The tables' layouts, and the padding of NSC archives shorter than 16
// bytes, are format/format.h's. Behind the table the members follow one
// after another.
//
// NSC: an empty member would start where the next one starts, and the module,
// which fetches members by position, would hand out the empty one for both;
// at the end it would end the table. So NSC members are never empty.
//
// FGF: at least one member. The value the module ignores in each entry is
// written as 0, or as given for members from memory. The probe wants every offset below the file size, also for empty members;
// and a member is fetched by its position, so an empty one must not share
// its offset with a real member. Empty members point at offset 0, the header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/format.h"
#include "output/atomic_file.h"
#include "writer/writer.h"

namespace {

std::string SystemError() { return std::strerror(errno); }

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pictures --encode takes: what extract writes them as, BMP by default
// and PNG with --png (the reader tells the two apart by their signatures).
bool HasPictureExtension(const std::string& path) {
    std::string base = FileNameOf(path);
    if (base.size() < 4) return false;
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".bmp" || ext == ".png";
}

// Seeks to a member go through a signed 32-bit distance in the module, so
// every member has to start below 2 GiB; the file size itself must fit in
// 32 bits for the table's end value.
constexpr uint64_t kMaxMemberStart = 0x7FFFFFFF;
constexpr uint64_t kMaxArchiveBytes = 0xFFFFFFFF;

// The atomic file's reasons do not name the file; the packer's messages do.
bool NamingFile(const std::string& path, bool ok, std::string* error) {
    if (!ok) *error = path + ": " + *error;
    return ok;
}

// A member is read from its file when the archive is written, unless its
// bytes are in memory: a picture encoded on the way in (held in data), or
// bytes the caller keeps.
struct Member {
    std::string path;            // the file, or the name given for messages
    std::string name;
    uint64_t bytes = 0;
    const uint8_t* memory = nullptr;
    bool encoded = false;
    uint32_t fgfValue = 0;       // the FGF entry's first value, which the module does not read
    std::vector<uint8_t> data;   // an encoded picture
};

// Output goes through one buffer: a few large writes for thousands of small
// members, and members read straight into it.
class OutputBuffer {
public:
    OutputBuffer(AtomicFile* f, const std::string& path) : file(f), filePath(path), buffer(kBytes) {}
    bool Put(const uint8_t* data, size_t bytes, std::string* error) {
        while (bytes > 0) {
            size_t n = std::min(bytes, kBytes - used);
            std::memcpy(buffer.data() + used, data, n);
            used += n;
            data += n;
            bytes -= n;
            if (used == kBytes && !Flush(error)) return false;
        }
        return true;
    }
    // Reads exactly `bytes` from fd into the buffer.
    bool Copy(int fd, uint64_t bytes, const std::string& path, std::string* error) {
        while (bytes > 0) {
            size_t n = size_t(std::min<uint64_t>(bytes, kBytes - used));
            ssize_t got = ::read(fd, buffer.data() + used, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                *error = path + ": " + (got < 0 ? "cannot read: " + SystemError()
                                                : std::string("became shorter while packing"));
                return false;
            }
            used += size_t(got);
            bytes -= uint64_t(got);
            if (used == kBytes && !Flush(error)) return false;
        }
        return true;
    }
    bool Flush(std::string* error) {
        if (used == 0) return true;
        if (!NamingFile(filePath, file->Write(buffer.data(), used, error), error)) return false;
        used = 0;
        return true;
    }

private:
    static constexpr size_t kBytes = size_t(4) << 20;
    AtomicFile* file;
    std::string filePath;
    std::vector<uint8_t> buffer;
    size_t used = 0;
};

bool GatherMembers(const std::vector<std::string>& files, const PackOptions& options,
                   std::vector<Member>* out, std::string* error) {
    out->clear();
    out->reserve(files.size());
    for (const std::string& path : files) {
        Member m;
        m.path = path;
        m.name = FileNameOf(path);
        out->push_back(std::move(m));
    }
    if (options.sortByName) {
        std::stable_sort(out->begin(), out->end(), [](const Member& a, const Member& b) {
            return a.name != b.name ? a.name < b.name : a.path < b.path;
        });
    }
    for (Member& m : *out) {
        if (options.encodePictures && HasPictureExtension(m.path)) {
            Picture picture;
            std::string why;
            bool ok = ReadPictureFile(m.path, &picture, &why);
            if (ok && options.palette && options.nearest) {
                NearestReport report;
                ok = MapToPaletteNearest(&picture, *options.palette, options.dither, &report, &why);
                std::string text = ok ? NearestReportText(report, options.dither) : std::string();
                if (!text.empty() && options.notes) options.notes->push_back(m.path + ": " + text);
            } else if (ok && options.palette) {
                ok = MapToPalette(&picture, *options.palette, &why);
                if (!ok) why += " (--nearest maps them onto it); nothing was written";
            }
            if (!ok || !EncodeAig(picture, true, &m.data, &why)) {
                *error = m.path + ": " + why;
                return false;
            }
            m.encoded = true;
            m.memory = m.data.data();
            m.bytes = m.data.size();
            continue;
        }
        struct stat st;
        if (::stat(m.path.c_str(), &st) != 0) {
            *error = m.path + ": " + SystemError();
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = m.path + ": not a regular file";
            return false;
        }
        m.bytes = uint64_t(st.st_size);
    }
    return true;
}

// The module tells an NSC member's kind from the 16 bytes at its start, read
// on into the members after it when it is shorter. A short member that is no
// picture itself could thus look like one, and the module would try to
// convert it: such an archive is refused. Short members are rare, and each
// costs one read of the finished file.
bool CheckShortMembers(AtomicFile& file, const std::string& outPath, const std::vector<Member>& members,
                       uint64_t tableBytes, uint64_t total, std::string* error) {
    uint64_t at = tableBytes;
    for (const Member& m : members) {
        uint64_t start = at;
        at += m.bytes;
        if (m.bytes >= kAigHeaderBytes || !NscMemberIsClassified(uint32_t(total), uint32_t(start))) continue;
        uint8_t head[kAigHeaderBytes];
        if (!NamingFile(outPath, file.ReadBack(start, head, sizeof head, error), error)) return false;
        AigHeader header;
        if (ReadAigHeader(head, sizeof head, &header) && AigIsConverted(header)) {
            *error = m.path + ": only " + std::to_string(m.bytes) +
                     " bytes, but with what follows it in the archive it begins like an AIG "
                     "picture, which the module would try to convert";
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- Archives -----------------------------------------------------------------

namespace {

// What the module could not read back in an NSC archive, and the one byte that
// keeps an empty encoded picture a picture.
bool PrepareNscMembers(std::vector<Member>* members, std::string* error) {
    if (members->empty()) return true;
    for (const Member& m : *members) {
        if (m.bytes == 0) {
            *error = m.path + ": empty; an NSC archive cannot hold an empty member (it "
                              "would take the next member's place, or end the table)";
            return false;
        }
    }
    Member& last = members->back();
    // The module looks at a member for a picture header only when more
    // than 16 bytes of the file remain from its start. An encoded picture
    // of no pixels is 16 bytes; one more byte, which the decoder ignores,
    // keeps it a picture at the end of the archive.
    if (last.encoded && last.bytes <= kAigHeaderBytes) {
        // A caller's picture is copied first: its bytes are the caller's.
        if (last.memory != last.data.data()) last.data.assign(last.memory, last.memory + last.bytes);
        last.data.push_back(0);
        last.memory = last.data.data();
        last.bytes = last.data.size();
    }
    return true;
}

// The archive's size, from the table's and the members' sizes, held against
// what its 32-bit offsets can reach.
bool ArchiveBytes(uint64_t tableBytes, const std::vector<Member>& members, uint64_t* total,
                  std::string* error) {
    *total = tableBytes;
    for (const Member& m : members) {
        if (*total > kMaxMemberStart) {
            *error = m.path + ": would start beyond 2 GiB in the archive, where the module "
                              "cannot reach it";
            return false;
        }
        *total += m.bytes;
        if (*total > kMaxArchiveBytes) {
            *error = "the archive would pass 4 GiB, more than its 32-bit offsets can hold";
            return false;
        }
    }
    return true;
}

// The table and, for an NSC archive, zero bytes up to membersStart.
std::vector<uint8_t> ArchiveTable(PackFormat format, const std::vector<Member>& members,
                                  uint64_t membersStart, uint64_t total) {
    std::vector<uint8_t> head;
    head.reserve(size_t(membersStart));
    uint64_t at = membersStart;
    if (format == PackFormat::Nsc) {
        head.insert(head.end(), std::begin(kNscSignature), std::end(kNscSignature));
        for (const Member& m : members) {
            AppendLe32(&head, uint32_t(at));
            at += m.bytes;
        }
        AppendLe32(&head, uint32_t(total));
        head.resize(size_t(membersStart), 0);
    } else {
        head.insert(head.end(), std::begin(kFgfSignature), std::end(kFgfSignature));
        AppendLe32(&head, kFgfEntryBytes);
        AppendLe32(&head, uint32_t(members.size()));
        head.resize(size_t(FgfTableBytes(members.size())));
        uint8_t* entry = head.data() + kFgfHeaderBytes;
        for (const Member& m : members) {
            WriteFgfEntry(FgfEntry{m.fgfValue, m.bytes > 0 ? uint32_t(at) : 0, uint32_t(m.bytes)}, entry);
            entry += kFgfEntryBytes;
            at += m.bytes;
        }
    }
    return head;
}

// A member's bytes into the output, from memory or from its file, which must
// still have the size it had when the table was made.
bool CopyMember(const Member& m, OutputBuffer* out, std::string* error) {
    if (m.memory) return out->Put(m.memory, size_t(m.bytes), error);
    int fd = ::open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = m.path + ": " + SystemError();
        return false;
    }
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && uint64_t(st.st_size) == m.bytes;
    bool ok = same && out->Copy(fd, m.bytes, m.path, error);
    ::close(fd);
    if (!same) *error = m.path + ": changed while packing";
    return ok;
}

// Members one after another behind the table.
bool PackMembers(PackFormat format, const std::string& outPath, std::vector<Member>* members,
                 std::vector<uint32_t>* positions, std::string* error) {
    if (format == PackFormat::Fgf && members->empty()) {
        *error = "an FGF archive needs at least one member; no files were given";
        return false;
    }
    if (format == PackFormat::Nsc && !PrepareNscMembers(members, error)) return false;
    uint64_t n = members->size();
    uint64_t memberBytes = 0;
    for (const Member& m : *members) memberBytes += m.bytes;
    uint64_t membersStart = format == PackFormat::Nsc ? NscMembersStart(n, memberBytes) : FgfTableBytes(n);
    uint64_t total = 0;
    if (!ArchiveBytes(membersStart, *members, &total, error)) return false;
    std::vector<uint8_t> head = ArchiveTable(format, *members, membersStart, total);

    AtomicFile file;
    if (!NamingFile(outPath, file.Open(outPath, OnExisting::Replace, error), error)) return false;
    OutputBuffer out(&file, outPath);
    if (!out.Put(head.data(), head.size(), error)) return false;
    for (const Member& m : *members)
        if (!CopyMember(m, &out, error)) return false;
    if (!out.Flush(error)) return false;
    if (format == PackFormat::Nsc && !CheckShortMembers(file, outPath, *members, membersStart, total, error))
        return false;
    if (!NamingFile(outPath, file.Commit(error), error)) return false;
    if (positions) {
        // Where the table says each member starts, padding and empty FGF
        // members included: the names follow from these.
        positions->clear();
        uint64_t at = membersStart;
        for (const Member& m : *members) {
            positions->push_back(format == PackFormat::Fgf && m.bytes == 0 ? 0 : uint32_t(at));
            at += m.bytes;
        }
    }
    return true;
}

}  // namespace

bool PackFiles(PackFormat format, const std::string& outPath,
               const std::vector<std::string>& files, const PackOptions& options,
               std::string* error, std::vector<PackedMember>* packed) {
    if (format == PackFormat::Fgf && files.empty()) {
        *error = "an FGF archive needs at least one member; no files were given";
        return false;
    }
    std::vector<Member> members;
    if (!GatherMembers(files, options, &members, error)) return false;
    std::vector<uint32_t> positions;
    if (!PackMembers(format, outPath, &members, packed ? &positions : nullptr, error)) return false;
    if (packed) {
        packed->clear();
        for (size_t i = 0; i < members.size(); ++i) packed->push_back({members[i].path, positions[i]});
    }
    return true;
}

bool PackArchive(PackFormat format, const std::string& outPath,
                 const std::vector<PackSource>& sources, std::string* error, std::vector<uint32_t>* positions) {
    std::vector<Member> members(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        members[i].path = sources[i].name;
        members[i].name = sources[i].name;
        members[i].memory = sources[i].data;
        members[i].encoded = sources[i].encoded;
        members[i].fgfValue = sources[i].fgfValue;
        members[i].bytes = sources[i].bytes;
    }
    return PackMembers(format, outPath, &members, positions, error);
}
