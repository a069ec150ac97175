// morvu mount: an archive, or a folder of archives, as a read-only FUSE file
// system. Members come through the module's five exports, as `extract` gets
// them: pictures as BMP files (or PNG with --png), everything else as stored,
// named as `extract` names them, with an extension from their first bytes
// where the module gives none.
//
// What the tree shows:
//   ARCHIVE mounted:  /NAME                 each member
//   DIR mounted:      /SUB/...              folders of DIR as folders
//                     /SUB/FILE             a file the module does not read, as it is
//                     /SUB/ARCHIVE/NAME     an archive (or AIG picture) as a folder of its members
#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "desktop/mount/conversion_cache.h"
#include "tools/content_type.h"
#include "tools/tool.h"

namespace {

const char kUsage[] =
    "usage: morvu mount ARCHIVE|DIR MOUNTPOINT [-f] [--png] [--cache-mib N] [-o OPTIONS]\n"
    "\n"
    "Shows the members of ARCHIVE as read-only files under MOUNTPOINT, as the\n"
    "module delivers them: pictures as BMP files, everything else as stored.\n"
    "Members the module names without an extension get one from their first\n"
    "bytes (.WAV, .BMP, .AIG, .OGG, .PNG). With a folder DIR, every archive\n"
    "in it (and in its folders) shows as a folder of its members, and every\n"
    "other file as it is. Unmount with 'fusermount3 -u MOUNTPOINT', or end\n"
    "the process (SIGINT, SIGTERM).\n"
    "\n"
    "  -f, --foreground   stay in the foreground (otherwise detach once mounted;\n"
    "                     messages then still go to a standard error that is a\n"
    "                     terminal or a file)\n"
    "      --png          pictures as PNG files (.PNG), converted when first\n"
    "                     looked at, so that their sizes are exact; AIG\n"
    "                     pictures an FGF archive stores too, as extract --png\n"
    "      --cache-mib N  keep up to N MiB of delivered members for reading\n"
    "                     again (default 128; 0 keeps none)\n"
    "  -o OPTIONS         further FUSE mount options, as for mount(8); for\n"
    "                     example entry_timeout=5,attr_timeout=5 lets the kernel\n"
    "                     keep names and sizes for 5 s: faster listings of large\n"
    "                     archives, but a change of the archive may then show\n"
    "                     that much later (by default it shows at once)\n";

const OptionRule kOptions[] = {
    {"foreground", 'f', false}, {"png", 0, false}, {"cache-mib", 0, true},
    {"options", 'o', true},     {"help", 'h', false},
};

// Our choice: enough for a viewer flipping through a few dozen large pictures
// in either direction, small beside a desktop's memory.
constexpr uint64_t kDefaultCacheMiB = 128;

// What tells one state of a file from the next: a rewrite in place changes
// its size or times, a replacement its inode.
struct FileKey {
    dev_t device;
    ino_t inode;
    off_t bytes;
    struct timespec modified;
    struct timespec changed;
};

FileKey KeyOf(const struct stat& st) {
    return FileKey{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool SameKey(const FileKey& a, const FileKey& b) {
    return a.device == b.device && a.inode == b.inode && a.bytes == b.bytes &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

struct Member {
    std::string name;         // as the mount shows it
    std::string moduleName;   // as the module lists it, for messages
    uint32_t position;
    uint32_t deliveredBytes;  // what GetFile hands over
    bool picture;             // converted: by the module (and by us with --png), or a stored AIG with --png
    bool storedAig = false;   // a stored AIG picture the mount converts (--png only)
};

// One file as it was at one moment: a new state is built whenever its key
// changes, and readers that opened a member of an older state keep what
// they were given.
struct FileState {
    std::string path;
    // The module keeps the records of the last archive it read, keyed by the
    // name alone, so a file rewritten under its name would be served from
    // stale records. Every state is listed under a second spelling of the
    // path ("DIR/./NAME", the same file and the same folder for the palette
    // search) right after the plain one, so that listing loads the file afresh.
    std::string moduleName;
    struct stat st;
    FileKey key;
    uint64_t generation = 0;
    bool archive = false;
    std::vector<Member> members;
    std::unordered_map<std::string, size_t> byName;
    // Learnt later, under the mount's lock.
    std::vector<int64_t> pngBytes;   // -1 until converted once
    std::vector<bool> reported;      // a failure of this member was printed
};

using StatePtr = std::shared_ptr<FileState>;

struct MountConfig {
    std::string source;   // absolute
    bool folder = false;
    bool png = false;
    bool userTimeouts = false;   // -o gave entry_timeout or attr_timeout
    // The mount point, absolute, when it lies inside the folder shown: it is
    // left out, or the mount would show itself inside itself, and a walk down
    // that endless tree would tie up every thread of the daemon in requests
    // to itself.
    std::string hidden;
};

// Whether path is base or lies beneath it (both absolute, without links).
bool AtOrUnder(const std::string& path, const std::string& base) {
    if (path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

class Mount {
public:
    Mount(const MountConfig& c, uint64_t cacheBytes) : config(c), cache(cacheBytes) {}
    const MountConfig config;
    ConversionCache cache;

    // The current state of the regular file at path (st: what stat gave).
    StatePtr StateOf(const std::string& path, const struct stat& st);
    void ReportOnce(const StatePtr& s, size_t index, const std::string& reason);
    int64_t KnownPngBytes(const StatePtr& s, size_t index);
    void SetPngBytes(const StatePtr& s, size_t index, int64_t bytes);

private:
    StatePtr Build(const std::string& path, const struct stat& st);
    std::mutex lock;        // guards states, nextGeneration and the states' learnt facts
    std::mutex buildLock;   // one listing at a time: the module serialises them anyway
    std::map<std::string, StatePtr> states;
    std::map<std::string, bool> refusalsReported;
    uint64_t nextGeneration = 1;
};

Mount* gMount = nullptr;

std::string ReloadSpelling(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./" + path;
    return path.substr(0, slash + 1) + "./" + path.substr(slash + 1);
}

void FillMembers(FileState* s, const std::vector<MemberRecord>& records, bool png) {
    int fd = ::open(s->path.c_str(), O_RDONLY | O_CLOEXEC);
    for (const MemberRecord& r : records) {
        Member m;
        m.moduleName = MemberName(r);
        m.position = r.position;
        m.deliveredBytes = r.unpackedSize;
        m.picture = IsDeliveredAsBmp(r);
        if (m.picture) {
            m.name = png ? ReplaceBmpExtension(m.moduleName, ".PNG") : m.moduleName;
        } else if (HasExtension(m.moduleName)) {
            m.name = m.moduleName;
        } else {
            uint8_t head[kMemberHeadBytes];
            size_t got = ReadMemberFirstBytes(fd, uint64_t(s->st.st_size), r, head);
            std::string extension = ExtensionFromContent(head, got);
            // As extract names and converts them: an AIG picture an FGF
            // archive stores stays .AIG, and becomes a PNG with --png.
            AigHeader header;
            if (png && extension == ".AIG" && ReadAigHeader(head, got, &header) && AigIsConverted(header)) {
                m.picture = m.storedAig = true;
                extension = ".PNG";
            }
            m.name = m.moduleName + extension;
        }
        std::string unsafe = UnsafeNameReason(m.name);
        if (!unsafe.empty()) {
            std::fprintf(stderr, "morvu: %s: %s: not shown: %s\n", s->path.c_str(), m.moduleName.c_str(),
                         unsafe.c_str());
            continue;
        }
        // Records that share a position share a name, and the module delivers
        // the first of them for both: the first is shown.
        if (!s->byName.emplace(m.name, s->members.size()).second) continue;
        s->members.push_back(m);
    }
    if (fd >= 0) ::close(fd);
    s->pngBytes.assign(s->members.size(), -1);
    s->reported.assign(s->members.size(), false);
}

StatePtr Mount::Build(const std::string& path, const struct stat& first) {
    struct stat st = first;
    // A file still being written may change while it is listed: list again
    // until a listing starts and ends on one state (a few tries, then the
    // last one stands, and the next look at the file notices the change).
    for (int attempt = 0;; ++attempt) {
        auto s = std::make_shared<FileState>();
        s->path = path;
        s->moduleName = ReloadSpelling(path);
        s->st = st;
        s->key = KeyOf(st);
        {
            std::lock_guard<std::mutex> guard(lock);
            s->generation = nextGeneration++;
        }
        std::string problem;
        if (IsSupported(path.c_str(), 0)) {
            std::vector<MemberRecord> records;
            Result r = ListMembers(path, &records);
            if (r == ResultOk) r = ListMembers(s->moduleName, &records);
            if (r == ResultOk) {
                s->archive = true;
                FillMembers(s.get(), records, config.png);
            } else {
                problem = ArchiveProblem(path, r);
            }
        }
        struct stat after;
        if (::stat(path.c_str(), &after) != 0 || SameKey(KeyOf(after), s->key) || attempt == 3) {
            if (!problem.empty()) {
                std::lock_guard<std::mutex> guard(lock);
                if (!refusalsReported[path])
                    std::fprintf(stderr, "morvu: %s: %s; shown as %s\n", path.c_str(), problem.c_str(),
                                 config.folder ? "a plain file" : "an empty folder");
                refusalsReported[path] = true;
            }
            return s;
        }
        st = after;
    }
}

StatePtr Mount::StateOf(const std::string& path, const struct stat& st) {
    FileKey key = KeyOf(st);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = states.find(path);
        if (it != states.end() && SameKey(it->second->key, key)) return it->second;
    }
    std::lock_guard<std::mutex> building(buildLock);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = states.find(path);
        if (it != states.end() && SameKey(it->second->key, key)) return it->second;
    }
    StatePtr s = Build(path, st);
    std::lock_guard<std::mutex> guard(lock);
    states[path] = s;
    return s;
}

void Mount::ReportOnce(const StatePtr& s, size_t index, const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock);
    if (s->reported[index]) return;
    s->reported[index] = true;
    std::fprintf(stderr, "morvu: %s: %s: %s\n", s->path.c_str(), s->members[index].moduleName.c_str(),
                 reason.c_str());
}

int64_t Mount::KnownPngBytes(const StatePtr& s, size_t index) {
    std::lock_guard<std::mutex> guard(lock);
    return s->pngBytes[index];
}

void Mount::SetPngBytes(const StatePtr& s, size_t index, int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock);
    s->pngBytes[index] = bytes;
}

// ---- Fetching members ------------------------------------------------------

enum class Fetched { Ok, Failed, Changed };

std::string CacheKey(const FileState& s, size_t index) {
    return s.path + '\n' + std::to_string(s.generation) + '\n' + std::to_string(index);
}

bool StillSame(const FileState& s) {
    struct stat now;
    return ::stat(s.path.c_str(), &now) == 0 && SameKey(KeyOf(now), s.key);
}

// The member's bytes as the mount shows them, from the cache or through the
// module. Changed: the archive is no longer the state s describes.
Fetched Fetch(const StatePtr& s, size_t index, SharedBytes* out, std::string* reason) {
    Mount& mount = *gMount;
    std::string key = CacheKey(*s, index);
    if ((*out = mount.cache.Find(key))) return Fetched::Ok;
    const Member& m = s->members[index];
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    // The module cannot hand over a block of zero bytes; the member is known
    // to be empty, so it is an empty file, as extract writes it.
    if (m.deliveredBytes > 0) {
        if (!StillSame(*s)) return Fetched::Changed;
        ModuleBlock block;
        Result r = Result(GetFile(s->moduleName.c_str(), int32_t(m.position), block.Receive(),
                                  FlagMemoryOutput, nullptr, 0));
        const uint8_t* data = r == ResultOk ? block.Data() : nullptr;
        // Read on a state that has gone meanwhile, the module may have served
        // another member at this position: checked by size and by the file.
        if (!StillSame(*s) || (data && block.Bytes() != m.deliveredBytes)) return Fetched::Changed;
        if (r != ResultOk) {
            *reason = MemberResultText(r, m.picture);
            return Fetched::Failed;
        }
        if (!data) {
            *reason = "out of memory";
            return Fetched::Failed;
        }
        if (mount.config.png && m.picture) {
            // A stored AIG picture becomes the BMP the module would build for it first.
            std::vector<uint8_t> converted;
            if (m.storedAig) {
                Result made = ResultBadFormat;
                if (!ConvertStoredAig(s->path, data, block.Bytes(), &converted, &made) || made != ResultOk) {
                    *reason = MemberResultText(made, true);
                    return Fetched::Failed;
                }
                data = converted.data();
            }
            size_t bmpBytes = m.storedAig ? converted.size() : block.Bytes();
            std::string problem = BmpToPng(data, bmpBytes, bytes.get());
            if (!problem.empty()) {
                *reason = "cannot convert to PNG: " + problem;
                return Fetched::Failed;
            }
            mount.SetPngBytes(s, index, int64_t(bytes->size()));
        } else {
            bytes->assign(data, data + block.Bytes());
        }
    }
    *out = bytes;
    mount.cache.Put(key, *out);
    return Fetched::Ok;
}

// ---- Paths -------------------------------------------------------------------

enum class NodeKind { Folder, ArchiveFolder, PlainFile, Member };

struct Node {
    NodeKind kind;
    std::string realPath;   // Folder, PlainFile
    struct stat st;         // of the real folder or file (of the archive for its members)
    StatePtr state;         // ArchiveFolder, Member
    size_t member = 0;
};

// 0, or a negative errno.
int NodeOfRegularFile(const std::string& real, const struct stat& st, Node* out) {
    out->st = st;
    out->realPath = real;
    out->state = gMount->StateOf(real, st);
    out->kind = out->state->archive ? NodeKind::ArchiveFolder : NodeKind::PlainFile;
    return 0;
}

int MemberNode(const StatePtr& s, const std::string& name, Node* out) {
    auto it = s->byName.find(name);
    if (it == s->byName.end()) return -ENOENT;
    out->kind = NodeKind::Member;
    out->state = s;
    out->st = s->st;
    out->member = it->second;
    return 0;
}

int Resolve(const char* fusePath, Node* out) {
    const MountConfig& c = gMount->config;
    std::string path = fusePath;
    if (!c.folder) {
        struct stat st;
        // The archive gone or no longer readable: an empty folder, until it is back.
        if (::stat(c.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (path != "/") return -ENOENT;
            out->kind = NodeKind::Folder;
            out->realPath.clear();
            std::memset(&out->st, 0, sizeof out->st);
            return 0;
        }
        StatePtr s = gMount->StateOf(c.source, st);
        if (path == "/") {
            out->kind = NodeKind::ArchiveFolder;
            out->st = st;
            out->state = s;
            return 0;
        }
        if (path.find('/', 1) != std::string::npos) return -ENOENT;
        return MemberNode(s, path.substr(1), out);
    }
    std::string real = path == "/" ? c.source : c.source + path;
    if (!c.hidden.empty() && AtOrUnder(real, c.hidden)) return -ENOENT;
    struct stat st;
    if (::stat(real.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            out->kind = NodeKind::Folder;
            out->realPath = real;
            out->st = st;
            return 0;
        }
        if (S_ISREG(st.st_mode)) return NodeOfRegularFile(real, st, out);
        return -ENOENT;   // devices, pipes and sockets are not shown
    }
    size_t slash = path.rfind('/');
    if (slash == 0) return -ENOENT;
    std::string parent = c.source + path.substr(0, slash);
    if (::stat(parent.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -ENOENT;
    Node archive;
    NodeOfRegularFile(parent, st, &archive);
    if (archive.kind != NodeKind::ArchiveFolder) return -ENOENT;
    return MemberNode(archive.state, path.substr(slash + 1), out);
}

// The size stat shows. With --png a picture is converted here, on its first
// stat, so that the size is exact before anything is read; the converted
// bytes then wait in the cache for the read that usually follows. A picture
// that cannot be converted shows its BMP size, so a reader still asks for
// its bytes and gets EIO instead of an empty file.
uint64_t MemberBytes(const StatePtr& s, size_t index) {
    const Member& m = s->members[index];
    if (!gMount->config.png || !m.picture) return m.deliveredBytes;
    int64_t known = gMount->KnownPngBytes(s, index);
    if (known >= 0) return uint64_t(known);
    SharedBytes bytes;
    std::string reason;
    Fetched f = Fetch(s, index, &bytes, &reason);
    if (f == Fetched::Ok) return bytes->size();
    if (f == Fetched::Failed) gMount->ReportOnce(s, index, reason);
    return m.deliveredBytes;
}

// A member as stat shows it: the archive's owner and times, read-only, of
// the bytes it is read as.
void MemberStat(struct stat* st, uint64_t bytes) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = off_t(bytes);
    st->st_blocks = (st->st_size + 511) / 512;
}

void ReadOnlyFolder(struct stat* st) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    st->st_size = 0;
}

// ---- File system operations ---------------------------------------------------

struct OpenFile {
    int fd = -1;           // a plain file
    SharedBytes bytes;     // a member, held while open whatever the cache drops
    struct stat st {};     // what stat showed of the member when it was opened
    bool failed = false;
};

void* OnInit(struct fuse_conn_info*, struct fuse_config* cfg) {
    // Nothing the kernel caches may outlive a change of the archive: names
    // and sizes are asked afresh each time (each answer costs one stat of
    // the archive here), and pages are dropped on every open. A user who
    // prefers speed to exactness may give timeouts of their own with -o.
    if (!gMount->config.userTimeouts) {
        cfg->entry_timeout = 0;
        cfg->attr_timeout = 0;
        cfg->negative_timeout = 0;
    }
    cfg->kernel_cache = 0;
    return gMount;
}

int OnGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    // Asked for an open file (the kernel does so while it reads one): the
    // bytes that file holds answer, so a reader mid-file when the archive is
    // replaced reads the member it opened to its end instead of failing
    // with ENOENT for a name the new archive no longer has.
    if (const OpenFile* open = fi ? reinterpret_cast<const OpenFile*>(uintptr_t(fi->fh)) : nullptr) {
        if (open->fd >= 0) {
            if (::fstat(open->fd, st) != 0) return -errno;
            st->st_mode = S_IFREG | (st->st_mode & 0444);
            return 0;
        }
        if (!open->failed && open->bytes) {
            *st = open->st;
            return 0;
        }
    }
    Node node;
    if (int e = Resolve(path, &node)) return e;
    *st = node.st;
    switch (node.kind) {
    case NodeKind::Folder:
    case NodeKind::ArchiveFolder:
        ReadOnlyFolder(st);
        if (node.realPath.empty() && node.kind == NodeKind::Folder) {
            st->st_uid = ::getuid();
            st->st_gid = ::getgid();
        }
        break;
    case NodeKind::PlainFile:
        st->st_mode = S_IFREG | (node.st.st_mode & 0444);
        break;
    case NodeKind::Member:
        MemberStat(st, MemberBytes(node.state, node.member));
        break;
    }
    return 0;
}

bool ShownInFolder(const std::string& folder, const dirent* e) {
    if (e->d_type == DT_DIR || e->d_type == DT_REG) return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st;
    std::string full = folder + "/" + e->d_name;
    return ::stat(full.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

int OnReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
    Node node;
    if (int e = Resolve(path, &node)) return e;
    if (node.kind != NodeKind::Folder && node.kind != NodeKind::ArchiveFolder) return -ENOTDIR;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    if (node.kind == NodeKind::ArchiveFolder) {
        for (const Member& m : node.state->members) fill(buf, m.name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
        return 0;
    }
    if (node.realPath.empty()) return 0;
    DIR* dir = ::opendir(node.realPath.c_str());
    if (!dir) return -errno;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!gMount->config.hidden.empty() && node.realPath + "/" + e->d_name == gMount->config.hidden) continue;
        if (ShownInFolder(node.realPath, e)) fill(buf, e->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    }
    ::closedir(dir);
    return 0;
}

int OnOpen(const char* path, struct fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    Node node;
    if (int e = Resolve(path, &node)) return e;
    auto file = std::make_unique<OpenFile>();
    if (node.kind == NodeKind::PlainFile) {
        file->fd = ::open(node.realPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (file->fd < 0) return -errno;
    } else if (node.kind == NodeKind::Member) {
        // Fetched on open, from one state of the archive: an archive that
        // changed is looked at again once (the member may now be another
        // one, or gone). Pages the kernel caches belong to the name, not to
        // the open file, so a reader still reading while the archive is
        // rewritten may meet the new member's pages, as with any file
        // rewritten in place; every open after the change reads the new one.
        std::string reason;
        Fetched f = Fetch(node.state, node.member, &file->bytes, &reason);
        if (f == Fetched::Changed) {
            if (int e = Resolve(path, &node)) return e;
            f = Fetch(node.state, node.member, &file->bytes, &reason);
            if (f == Fetched::Changed) reason = "the archive keeps changing while it is read";
        }
        // A member that fails opens, and each read of it fails: the error
        // then reaches the program reading it as a failed read (EIO).
        if (f != Fetched::Ok) {
            gMount->ReportOnce(node.state, node.member, reason);
            file->failed = true;
        } else {
            file->st = node.st;
            MemberStat(&file->st, file->bytes->size());
        }
    } else {
        return -EISDIR;
    }
    fi->fh = uint64_t(reinterpret_cast<uintptr_t>(file.release()));
    return 0;
}

int OnRead(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    OpenFile* file = reinterpret_cast<OpenFile*>(uintptr_t(fi->fh));
    if (!file || offset < 0) return -EINVAL;
    if (file->fd >= 0) {
        ssize_t n = ::pread(file->fd, buf, size, offset);
        return n < 0 ? -errno : int(n);
    }
    if (file->failed || !file->bytes) return -EIO;
    const std::vector<uint8_t>& bytes = *file->bytes;
    if (uint64_t(offset) >= bytes.size()) return 0;
    size_t n = bytes.size() - size_t(offset);
    if (n > size) n = size;
    if (n > size_t(INT_MAX)) n = size_t(INT_MAX);
    std::memcpy(buf, bytes.data() + offset, n);
    return int(n);
}

int OnRelease(const char*, struct fuse_file_info* fi) {
    OpenFile* file = reinterpret_cast<OpenFile*>(uintptr_t(fi->fh));
    if (file && file->fd >= 0) ::close(file->fd);
    delete file;
    fi->fh = 0;
    return 0;
}

// The operations that build states and fetch members allocate; a lack of
// memory there must be an error for the one request, not the end of the
// mount (an exception may not unwind into libfuse).
template <typename... Args>
int Guarded(int (*op)(Args...), Args... args) {
    try {
        return op(args...);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "morvu: mount: out of memory\n");
        return -ENOMEM;
    }
}

int GuardedGetattr(const char* p, struct stat* st, struct fuse_file_info* fi) { return Guarded(OnGetattr, p, st, fi); }
int GuardedReaddir(const char* p, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
    return Guarded(OnReaddir, p, buf, fill, off, fi, flags);
}
int GuardedOpen(const char* p, struct fuse_file_info* fi) { return Guarded(OnOpen, p, fi); }

// ---- Starting --------------------------------------------------------------

// Detaches once mounted, as a daemon does: the parent returns only when the
// mount is in place, so a script may use it at once. Input and output go to
// /dev/null. Standard error stays when it is a terminal or a file (our
// choice), so that messages about members that fail still reach whoever
// started the mount; a pipe is let go like output, since its reader waits
// for the end of the command that was started.
bool Detach() {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child > 0) {
        ::close(ready[1]);
        char byte = 0;
        ssize_t got;
        do got = ::read(ready[0], &byte, 1);
        while (got < 0 && errno == EINTR);
        ::_exit(got == 1 ? kExitOk : kExitFailed);
    }
    ::close(ready[0]);
    ::setsid();
    if (::chdir("/") != 0) {}
    struct stat err;
    bool keepErr = ::isatty(STDERR_FILENO) || (::fstat(STDERR_FILENO, &err) == 0 && S_ISREG(err.st_mode));
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (!keepErr) ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) ::close(null);
    }
    char byte = 1;
    ssize_t put = ::write(ready[1], &byte, 1);
    (void)put;
    ::close(ready[1]);
    return true;
}

bool ParseMiB(const std::string& text, uint64_t* out) {
    if (text.empty() || text.size() > 9) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    *out = v << 20;
    return true;
}

int Run(Mount& mount, const std::string& mountPoint, bool foreground, const std::string& extraOptions) {
    struct fuse_operations ops;
    std::memset(&ops, 0, sizeof ops);
    ops.init = OnInit;
    ops.getattr = GuardedGetattr;
    ops.readdir = GuardedReaddir;
    ops.open = GuardedOpen;
    ops.read = OnRead;
    ops.release = OnRelease;

    std::string options = "ro,default_permissions,fsname=morvu,subtype=morvu";
    if (!extraOptions.empty()) options += "," + extraOptions;
    char arg0[] = "morvu";
    char argO[] = "-o";
    std::vector<char> optionText(options.begin(), options.end());
    optionText.push_back(0);
    char* argv[] = {arg0, argO, optionText.data(), nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);

    gMount = &mount;
    struct fuse* fs = fuse_new(&args, &ops, sizeof ops, &mount);
    // Parsing may have copied the arguments; nothing below needs them.
    fuse_opt_free_args(&args);
    if (!fs) {
        std::fprintf(stderr, "morvu: mount: FUSE refused the options '%s'\n", options.c_str());
        return kExitFailed;
    }
    if (fuse_mount(fs, mountPoint.c_str()) != 0) {
        std::fprintf(stderr, "morvu: %s: cannot mount here (is /dev/fuse usable?)\n", mountPoint.c_str());
        fuse_destroy(fs);
        return kExitFailed;
    }
    if (!foreground && !Detach()) {
        std::fprintf(stderr, "morvu: mount: cannot detach (%s)\n", std::strerror(errno));
        fuse_unmount(fs);
        fuse_destroy(fs);
        return kExitFailed;
    }
    struct fuse_session* session = fuse_get_session(fs);
    // SIGINT, SIGTERM and SIGHUP end the loop; the unmount below follows.
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(fs);
        fuse_destroy(fs);
        return kExitFailed;
    }
    struct fuse_loop_config* loop = fuse_loop_cfg_create();
    int ended = fuse_loop_mt(fs, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    gMount = nullptr;
    // A signal or fusermount3 -u ends the loop normally; only an error of the
    // loop itself is a failure.
    return ended < 0 ? kExitFailed : kExitOk;
}

}  // namespace

int MountMain(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    int exitCode = kExitOk;
    if (!ParseCommand("mount", args, kOptions, sizeof kOptions / sizeof kOptions[0], kUsage, &parsed, &exitCode))
        return exitCode;
    if (parsed.operands.size() != 2)
        return UsageError("mount", parsed.operands.size() < 2 ? "an archive (or folder) and a mount point are needed"
                                                              : "too many operands");
    uint64_t cacheBytes = kDefaultCacheMiB << 20;
    if (parsed.Has("cache-mib") && !ParseMiB(parsed.Value("cache-mib", ""), &cacheBytes))
        return UsageError("mount", "--cache-mib needs a whole number of MiB");

    MountConfig config;
    config.png = parsed.Has("png");
    std::string fuseOptions = parsed.Value("options", "");
    config.userTimeouts = fuseOptions.find("entry_timeout=") != std::string::npos ||
                          fuseOptions.find("attr_timeout=") != std::string::npos;
    const std::string& given = parsed.operands[0];
    std::string problem = CheckInputFile(given);
    struct stat st;
    if (::stat(given.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        config.folder = true;
        problem.clear();
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "morvu: %s: %s\n", given.c_str(), problem.c_str());
        return kExitFailed;
    }
    // The daemon leaves the current folder: every path it keeps is absolute.
    char* real = ::realpath(given.c_str(), nullptr);
    if (!real) {
        std::fprintf(stderr, "morvu: %s: %s\n", given.c_str(), std::strerror(errno));
        return kExitFailed;
    }
    config.source = real;
    std::free(real);

    const std::string& mountPoint = parsed.operands[1];
    struct stat pointSt;
    if (::stat(mountPoint.c_str(), &pointSt) != 0 || !S_ISDIR(pointSt.st_mode)) {
        std::fprintf(stderr, "morvu: %s: the mount point must be an existing folder\n", mountPoint.c_str());
        return kExitFailed;
    }
    char* realMountPoint = ::realpath(mountPoint.c_str(), nullptr);
    if (!realMountPoint) {
        std::fprintf(stderr, "morvu: %s: %s\n", mountPoint.c_str(), std::strerror(errno));
        return kExitFailed;
    }
    const std::string shownAt = realMountPoint;
    std::free(realMountPoint);
    // Mounted over what it shows, the daemon would read the archive through
    // its own mount, and every request would wait for itself: a hang that
    // only an abort of the connection ends.
    if (AtOrUnder(config.source, shownAt)) {
        std::fprintf(stderr,
                     "morvu: %s: the mount point is or holds %s: mounted there, it would hide what it shows; choose "
                     "another folder\n",
                     mountPoint.c_str(), given.c_str());
        return kExitFailed;
    }
    if (config.folder && AtOrUnder(shownAt, config.source)) config.hidden = shownAt;

    Mount mount(config, cacheBytes);
    gMount = &mount;
    if (!config.folder) {
        // Refused before mounting, with the words extract would use.
        std::vector<MemberRecord> records;
        Result r = IsSupported(config.source.c_str(), 0) ? ListMembers(config.source, &records) : ResultBadFormat;
        if (r != ResultOk) {
            std::fprintf(stderr, "morvu: %s: %s\n", given.c_str(), ArchiveProblem(config.source, r).c_str());
            return kExitFailed;
        }
        mount.StateOf(config.source, st);
    }
    return Run(mount, mountPoint, parsed.Has("foreground"), fuseOptions);
}
