// morvu mount: an archive, or a folder of archives, as a read-only FUSE file
// system. Members come from the core's Archive, as `extract` gets them and as
// the module delivers them: pictures as BMP files (or PNG with --png), everything else as stored,
// named as `extract` names them, with an extension from their first bytes
// where the module gives none.
//
// What the tree shows:
//   ARCHIVE mounted:  /NAME                 each member
//   DIR mounted:      /SUB/...              folders of DIR as folders
//                     /SUB/FILE             a file the module does not read, as it is
//                     /SUB/ARCHIVE/NAME     an archive as a folder of its members
//                     /SUB/TITLE.BMP        a loose AIG picture as the picture itself
//
// FUSE's low-level interface: the mount numbers its own inodes. Every state
// of an archive gets inode numbers of its own for its members, so the
// kernel's page cache of one version of a member never serves a reader of
// another, and a listing costs one pass over the members however large the
// archive.
#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "tools/mount/conversion_cache.h"
#include "tools/mount/mount_options.h"
#include "tools/mount/mount_options.h"
#include "tools/mount/safe_walk.h"
#include "format/format.h"
#include "delivery/delivery.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu mount ARCHIVE|DIR MOUNTPOINT [-f] [--png] [--numbered] [--palette FILE.rid]\n"
    "                   [--max-pixels N] [--cache-mib N] [-o OPTIONS]\n"
    "\n"
    "Shows the members of ARCHIVE as read-only files under MOUNTPOINT, as the\n"
    "module delivers them: pictures as BMP files, everything else as stored.\n"
    "Members the module names without an extension get one from their first\n"
    "bytes (.WAV, .BMP, .AIG, .OGG, .PNG). With a folder DIR, every archive\n"
    "in it (and in its folders) shows as a folder of its members, every loose\n"
    "AIG picture as the picture itself, and every other file as it is.\n"
    "Unmount with 'fusermount3 -u MOUNTPOINT', or end the process (SIGINT,\n"
    "SIGTERM).\n"
    "\n"
    "  -f, --foreground   stay in the foreground (otherwise detach once mounted;\n"
    "                     messages then still go to a standard error that is a\n"
    "                     terminal or a file)\n"
    "      --png          pictures as PNG files (.PNG), converted when first\n"
    "                     looked at, so that their sizes are exact; AIG\n"
    "                     pictures an FGF archive stores too, as extract --png\n"
    "      --numbered     names start with the member's place in the archive,\n"
    "                     its #N (00001-0000001C.BMP), so that file managers and\n"
    "                     viewers keep the archive's order\n"
    "      --palette FILE 8-bit pictures take the colours of this RID file\n"
    "      --max-pixels N refuse pictures of more than N pixels (default 2^28,\n"
    "                     16384 x 16384); a refused picture fails to read (EIO)\n"
    "      --cache-mib N  keep up to N MiB of delivered members for reading\n"
    "                     again (default 128; 0 keeps none)\n"
    "  -o OPTIONS         further mount options, as for mount(8), and FUSE's\n"
    "                     entry_timeout=S, attr_timeout=S, negative_timeout=S\n"
    "                     (how long the kernel keeps names and sizes; default\n"
    "                     1 s, so a changed archive shows within a second),\n"
    "                     kernel_cache (plain files stay in the page cache too),\n"
    "                     direct_io (nothing does), uid=N, gid=N, umask=M\n";

// Our choice: enough for a viewer flipping through a few dozen large pictures
// in either direction, small beside a desktop's memory.
constexpr uint64_t kDefaultCacheMiB = 128;

// As libfuse's own default: names and sizes are kept by the kernel for a
// second, so a listing costs one round trip per entry at most, and a change
// of the archive still shows within about a second.
constexpr double kDefaultTimeoutSeconds = 1.0;

// What tells one state of a file from the next is the platform's stamp with
// the file's last change added: a rewrite of the same size whose last write
// was set back (cp -p, touch -r) would otherwise show old names over new
// bytes. A rewrite of the same size within one tick of the clock is not seen.
// Made from the stat the mount has at hand, so that no file is looked at
// twice for it.
FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.volume = uint64_t(st.st_dev);
    stamp.identity = uint64_t(st.st_ino);
    stamp.bytes = uint64_t(st.st_size);
    stamp.written = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
    stamp.changed = uint64_t(st.st_ctim.tv_sec) * 1000000000u + uint64_t(st.st_ctim.tv_nsec);
    return stamp;
}

std::string StampText(const FileStamp& k) {
    return std::to_string(k.volume) + ':' + std::to_string(k.identity) + ':' + std::to_string(k.bytes) + ':' +
           std::to_string(k.written) + ':' + std::to_string(k.changed);
}

struct Member {
    std::string name;         // as the mount shows it
    std::string moduleName;   // as the module lists it, for messages
    uint32_t position;
    size_t place;             // in the archive's table, from 1: the #N every command takes
    uint32_t deliveredBytes;  // what GetFile hands over
    uint64_t shownBytes;      // the size stat shows before any conversion
    bool picture;             // converted: by the module (and by us with --png), or a stored AIG with --png
    bool storedAig = false;   // a stored AIG picture the mount converts (--png only)
    // Its stored bytes run past the end of the file: it cannot be delivered,
    // and shows no more than the file holds from its position.
    bool pastTheEnd = false;
    // A picture over the pixel limit: refused before it is made, and shown
    // empty, so that du and file managers are not told of gigabytes.
    bool overLimit = false;
    // Either way its reads fail (EIO), past any page cache.
    bool Undeliverable() const { return pastTheEnd || overLimit; }
};

// One file as it was at one moment: a new state is built whenever its key
// changes, and readers that opened a member of an older state keep what
// they were given.
struct FileState {
    std::string path;
    // The archive as this state listed it: its members kept, its file let go
    // between fetches (a mount may show thousands of archives) and taken
    // again for each, only while it has the stamp its table was read with.
    // A fetch never reads the table again. The lock makes one fetch at a
    // time per archive.
    std::unique_ptr<Archive> source;
    std::mutex sourceLock;
    struct stat st;
    FileStamp key;
    uint64_t generation = 0;
    bool archive = false;
    bool loosePicture = false;   // an AIG file, listed as its one picture
    std::vector<Member> members;
    std::unordered_map<std::string, size_t> byName;
    // The members' inode numbers: firstInode + index.
    fuse_ino_t firstInode = 0;
    // Learnt later, under the mount's lock.
    std::vector<int64_t> pngBytes;   // -1 until converted once
    std::vector<bool> reported;      // a failure of this member was printed
    uint64_t lookups = 0;            // the kernel's references to its members
};

using StatePtr = std::shared_ptr<FileState>;

struct MountConfig {
    std::string source;   // absolute, without links
    bool folder = false;
    bool png = false;
    bool numbered = false;
    uint64_t maxPixels = kDefaultMaxPixels;
    bool havePalette = false;
    RidColours palette{};
    // What -o asked of the kernel's caches.
    double entryTimeout = kDefaultTimeoutSeconds;
    double attrTimeout = kDefaultTimeoutSeconds;
    double negativeTimeout = kDefaultTimeoutSeconds;
    bool keepPlainFiles = false;   // kernel_cache
    bool directIo = false;         // direct_io
    bool haveUid = false, haveGid = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t umask = 0;
    // The mount point as it was before the mount covered it.
    MountPointGuard point;
};

// Members are delivered as extract delivers them, with --png or without.
DeliveryOptions DeliveryOf(const MountConfig& c) {
    DeliveryOptions d;
    d.mode = c.png ? DeliveryMode::Png : DeliveryMode::AsModule;
    d.havePalette = c.havePalette;
    d.palette = c.palette;
    d.maxPixels = c.maxPixels;
    return d;
}

// Whether path is base or lies beneath it (both absolute, without links).
bool AtOrUnder(const std::string& path, const std::string& base) {
    if (path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

bool EndsWithAig(const std::string& name) {
    return name.size() > 4 && name[name.size() - 4] == '.' && (name[name.size() - 3] | 0x20) == 'a' &&
           (name[name.size() - 2] | 0x20) == 'i' && (name[name.size() - 1] | 0x20) == 'g';
}

// ---- Inodes ----------------------------------------------------------------

enum class NodeKind { Folder, ArchiveFolder, PlainFile, Member };

// A node the kernel knows by number. Members are not nodes: their numbers
// are their state's block, so a million members cost no table entries.
struct Node {
    NodeKind kind = NodeKind::Folder;
    std::string realPath;        // Folder, PlainFile, ArchiveFolder: resolved, without links
    struct stat st {};           // of the real folder or file as it was when the node was made
    std::vector<FileId> chain;   // Folder: the folders from the source down to this one
    StatePtr state;              // ArchiveFolder
    std::string key;
    uint64_t lookups = 0;
    // Folder: names that are not on disk (loose pictures), by the real file's name.
    std::mutex pictureLock;
    FileStamp picturesFor{};
    bool havePictures = false;
    std::unordered_map<std::string, std::string> pictures;
};

using NodePtr = std::shared_ptr<Node>;

class Mount {
public:
    Mount(const MountConfig& c, uint64_t cacheBytes) : config(c), delivery(DeliveryOf(c)), cache(cacheBytes) {}
    const MountConfig config;
    const DeliveryOptions delivery;   // as extract delivers with the same options
    ConversionCache cache;

    // The current state of the regular file at path (st: what stat gave).
    StatePtr StateOf(const std::string& path, const struct stat& st);
    void ReportOnce(const StatePtr& s, size_t index, const std::string& reason);
    int64_t KnownPngBytes(const StatePtr& s, size_t index);
    void SetPngBytes(const StatePtr& s, size_t index, int64_t bytes);

    // The node of a key, made by make when there is none; one more lookup.
    NodePtr NodeFor(const std::string& key, fuse_ino_t* ino, NodePtr (*make)(void*), void* context);
    NodePtr NodeAt(fuse_ino_t ino);
    // The state and member index an inode number names; null when it names none.
    StatePtr MemberAt(fuse_ino_t ino, size_t* index);
    void AddMemberLookup(const StatePtr& s);
    void Forget(fuse_ino_t ino, uint64_t count);
    void SetRoot(NodePtr root) { nodes[FUSE_ROOT_ID] = std::move(root); }

private:
    StatePtr Build(const std::string& path, const struct stat& st);
    void DropStateIfUnused(const StatePtr& s);
    std::mutex lock;        // guards everything below and the states' learnt facts
    std::mutex buildLock;   // one listing at a time: the module serialises them anyway
    std::map<std::string, StatePtr> states;
    std::map<std::string, bool> refusalsReported;
    uint64_t nextGeneration = 1;
    fuse_ino_t nextInode = FUSE_ROOT_ID + 1;
    std::unordered_map<fuse_ino_t, NodePtr> nodes;
    std::unordered_map<std::string, fuse_ino_t> inodeOfKey;
    std::map<fuse_ino_t, StatePtr> memberBlocks;   // by first inode: states the kernel may still name
};

// The member's place (its #N) before its name, zero-padded to one width.
std::string NumberedName(size_t place, size_t count, const std::string& name) {
    std::string number = std::to_string(place);
    size_t width = std::max<size_t>(5, std::to_string(count).size());
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return number + "-" + name;
}

// Up to kMemberHeadBytes of the member's first bytes, from the open archive.
size_t FirstBytes(Archive& archive, const ListedMember& r, uint8_t* head) {
    return archive.ReadAt(r.position, head, std::min<uint32_t>(uint32_t(kMemberHeadBytes), r.storedSize));
}

// One member as the mount shows it, named from its first bytes as extract
// names it with the same options.
Member MemberOf(Archive& archive, const ListedMember& r, size_t place, uint64_t fileBytes, const Mount& mount) {
    Member m;
    m.moduleName = MemberName(r);
    m.position = r.position;
    m.place = place;
    m.deliveredBytes = r.unpackedSize;
    m.shownBytes = r.unpackedSize;
    m.picture = IsDeliveredAsBmp(r);
    // A table may claim more than the file holds (offsets that descend
    // give sizes near 4 GiB): the member cannot be read, and shows only
    // what the file holds from its position, so that du and copies are
    // not told of gigabytes.
    uint64_t held = r.position < fileBytes ? fileBytes - r.position : 0;
    if (r.storedSize > held) {
        m.pastTheEnd = true;
        m.shownBytes = std::min<uint64_t>(m.shownBytes, held);
    }
    uint8_t head[kMemberHeadBytes];
    size_t got = m.picture || !HasExtension(m.moduleName) ? FirstBytes(archive, r, head) : 0;
    m.name = DeliveredName(r, head, got, mount.delivery.mode);
    // An AIG picture an FGF archive stores stays .AIG, and becomes a PNG with --png.
    m.storedAig = !m.picture && mount.config.png && !HasExtension(m.moduleName) && StoredAigConverts(head, got);
    m.picture = m.picture || m.storedAig;
    if (m.picture && !PictureOverLimit(head, got, mount.config.maxPixels).empty()) {
        m.overLimit = true;
        m.shownBytes = 0;
    }
    return m;
}

// The members as the mount shows them, their first bytes read through the
// archive while it is open, one record at a time.
void FillMembers(FileState* s, Archive& archive, const Mount& mount) {
    uint64_t fileBytes = uint64_t(s->st.st_size);
    ListedMember r;
    for (uint32_t i = 0; i < archive.Count(); ++i) {
        archive.Record(i, &r);
        Member m = MemberOf(archive, r, size_t(i) + 1, fileBytes, mount);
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
    s->loosePicture = archive.Kind() == ArchiveKind::Aig && s->members.size() == 1;
    // A loose picture keeps its name: it stands among the files of its folder.
    if (mount.config.numbered && !s->loosePicture) {
        s->byName.clear();
        for (size_t i = 0; i < s->members.size(); ++i) {
            s->members[i].name = NumberedName(s->members[i].place, archive.Count(), s->members[i].name);
            s->byName.emplace(s->members[i].name, i);
        }
    }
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
        s->st = st;
        s->key = StampOf(st);
        std::string problem;
        s->source.reset(new Archive);
        // A file no probe takes is shown as it is, without a word.
        Status opened = s->source->Open(path.c_str());
        if (opened.Ok()) {
            s->archive = true;
            FillMembers(s.get(), *s->source, *this);
            s->source->Release();
        } else if (opened.result != ResultBadFormat) {
            problem = ArchiveProblem(path, opened.result);
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            s->generation = nextGeneration++;
            // At least one number, so that no two states share a first one.
            s->firstInode = nextInode;
            nextInode += std::max<size_t>(1, s->members.size());
        }
        struct stat after;
        if (::stat(path.c_str(), &after) != 0 || SameStamp(StampOf(after), s->key) || attempt == 3) {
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
    FileStamp key = StampOf(st);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = states.find(path);
        if (it != states.end() && SameStamp(it->second->key, key)) return it->second;
    }
    std::lock_guard<std::mutex> building(buildLock);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = states.find(path);
        if (it != states.end() && SameStamp(it->second->key, key)) return it->second;
    }
    StatePtr s = Build(path, st);
    std::lock_guard<std::mutex> guard(lock);
    StatePtr& slot = states[path];
    StatePtr old = std::move(slot);
    slot = s;
    memberBlocks[s->firstInode] = s;
    if (old) DropStateIfUnused(old);
    return s;
}

// Under lock. A state that is not current and that the kernel no longer
// names goes, with its members' numbers.
void Mount::DropStateIfUnused(const StatePtr& s) {
    if (s->lookups > 0) return;
    auto current = states.find(s->path);
    if (current != states.end() && current->second == s) return;
    memberBlocks.erase(s->firstInode);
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

NodePtr Mount::NodeFor(const std::string& key, fuse_ino_t* ino, NodePtr (*make)(void*), void* context) {
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = inodeOfKey.find(key);
        if (it != inodeOfKey.end()) {
            NodePtr& n = nodes[it->second];
            ++n->lookups;
            *ino = it->second;
            return n;
        }
    }
    NodePtr made = make(context);   // may list an archive: outside the lock
    if (!made) return nullptr;
    made->key = key;
    std::lock_guard<std::mutex> guard(lock);
    auto it = inodeOfKey.find(key);
    if (it != inodeOfKey.end()) {
        made = nodes[it->second];
        *ino = it->second;
    } else {
        *ino = nextInode++;
        inodeOfKey[key] = *ino;
        nodes[*ino] = made;
    }
    ++made->lookups;
    return made;
}

NodePtr Mount::NodeAt(fuse_ino_t ino) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = nodes.find(ino);
    return it == nodes.end() ? nullptr : it->second;
}

StatePtr Mount::MemberAt(fuse_ino_t ino, size_t* index) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = memberBlocks.upper_bound(ino);
    if (it == memberBlocks.begin()) return nullptr;
    --it;
    const StatePtr& s = it->second;
    if (ino - s->firstInode >= s->members.size()) return nullptr;
    *index = size_t(ino - s->firstInode);
    return s;
}

void Mount::AddMemberLookup(const StatePtr& s) {
    std::lock_guard<std::mutex> guard(lock);
    ++s->lookups;
}

void Mount::Forget(fuse_ino_t ino, uint64_t count) {
    if (ino == FUSE_ROOT_ID) return;
    std::lock_guard<std::mutex> guard(lock);
    auto it = nodes.find(ino);
    if (it != nodes.end()) {
        Node& n = *it->second;
        n.lookups = count >= n.lookups ? 0 : n.lookups - count;
        if (n.lookups == 0) {
            inodeOfKey.erase(n.key);
            nodes.erase(it);
        }
        return;
    }
    auto block = memberBlocks.upper_bound(ino);
    if (block == memberBlocks.begin()) return;
    --block;
    StatePtr s = block->second;
    if (ino - s->firstInode >= s->members.size()) return;
    s->lookups = count >= s->lookups ? 0 : s->lookups - count;
    DropStateIfUnused(s);
}

// ---- Paths that never pass through the mount --------------------------------

// What name in a real folder node shows as (see LookAtEntry).
Found Look(Mount& mount, const Node& folder, const std::string& name, std::string* real, struct stat* st) {
    return LookAtEntry(mount.config.point, WalkedFolder{folder.realPath, IdOf(folder.st), &folder.chain}, name, real,
                       st);
}

bool IsMountPointIn(Mount& mount, const Node& folder, const std::string& name) {
    return IsMountPoint(mount.config.point, IdOf(folder.st), name);
}

// ---- Fetching members ------------------------------------------------------

enum class Fetched { Ok, Failed, Changed };

std::string CacheKey(const FileState& s, size_t index) {
    return std::to_string(s.generation) + '\n' + std::to_string(index);
}

bool StillSame(const FileState& s) {
    struct stat now;
    return ::stat(s.path.c_str(), &now) == 0 && SameStamp(StampOf(now), s.key);
}

// The member as the module delivers it, from the state's own archive (the
// caller holds its lock): the table is not read again, the file is taken for
// the fetch and let go after it. A file that changed since fails the fetch.
// A picture over the pixel limit is refused from its header first, with the
// words in *refusal.
Result DeliverFromState(FileState& s, const Member& m, uint64_t maxPixels, Delivered* out, std::string* refusal) {
    Archive& archive = *s.source;
    Status taken = archive.Reopen();
    if (!taken.Ok()) return taken.result;
    Result r = ResultOk;
    if (m.picture) {
        uint8_t head[kMemberHeadBytes];
        *refusal = PictureOverLimit(head, archive.ReadAt(m.position, head, sizeof head), maxPixels);
    }
    if (refusal->empty()) r = FetchAsModule(archive, m.position, nullptr, out);
    archive.Release();
    return r;
}

// A stored AIG picture becomes the BMP the module would build for it, and
// every picture takes --palette's colours and becomes a PNG with --png, as
// extract makes them. Failed, with the reason, when one cannot.
Fetched Convert(Mount& mount, FileState& s, const Member& m, Delivered* d, std::string* reason) {
    d->picture = m.picture && !m.storedAig;
    if (m.storedAig) {
        std::lock_guard<std::mutex> guard(s.sourceLock);
        *reason = ConvertStoredMember(*s.source, m.moduleName, mount.delivery, d);
        // Told a stored AIG picture the module converts by its first bytes:
        // it becomes one or fails.
        if (reason->empty() && !d->picture) *reason = MemberResultText(ResultBadFormat, true);
    }
    if (reason->empty()) *reason = FinishPicture(mount.delivery, d);
    if (d->pngFailed) *reason = "cannot convert to PNG: " + *reason;
    return reason->empty() ? Fetched::Ok : Fetched::Failed;
}

// The member's bytes made again through the module. Changed: the archive is
// no longer the state s describes.
Fetched Make(Mount& mount, FileState& s, const Member& m, std::vector<uint8_t>* bytes, std::string* reason) {
    if (!StillSame(s)) return Fetched::Changed;
    Delivered d;
    Result r;
    {
        std::lock_guard<std::mutex> held(s.sourceLock);
        r = DeliverFromState(s, m, mount.config.maxPixels, &d, reason);
    }
    if (!reason->empty()) return Fetched::Failed;
    // Read on a state that has gone meanwhile: checked by the file.
    if (!StillSame(s)) return Fetched::Changed;
    if (r != ResultOk) {
        *reason = MemberResultText(r, m.picture);
        return Fetched::Failed;
    }
    Fetched f = Convert(mount, s, m, &d, reason);
    if (f == Fetched::Ok) d.MoveInto(bytes);
    return f;
}

// The member's bytes as the mount shows them, from the cache or through the
// module. Changed: the archive is no longer the state s describes.
Fetched Fetch(Mount& mount, const StatePtr& s, size_t index, SharedBytes* out, std::string* reason) {
    std::string key = CacheKey(*s, index);
    if ((*out = mount.cache.Find(key))) return Fetched::Ok;
    const Member& m = s->members[index];
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (m.pastTheEnd) {
        *reason = "its stored bytes run past the end of the archive";
        return Fetched::Failed;
    }
    // The module cannot hand over a block of zero bytes; the member is known
    // to be empty, so it is an empty file, as extract writes it.
    if (m.deliveredBytes > 0) {
        Fetched f = Make(mount, *s, m, bytes.get(), reason);
        if (f != Fetched::Ok) return f;
        if (mount.config.png && m.picture) mount.SetPngBytes(s, index, int64_t(bytes->size()));
    }
    *out = bytes;
    mount.cache.Put(key, *out);
    return Fetched::Ok;
}

// The size stat shows. With --png a picture is converted here, on its first
// stat, so that the size is exact before anything is read; the converted
// bytes then wait in the cache for the read that usually follows. A picture
// that cannot be converted shows its BMP size, so a reader still asks for
// its bytes and gets EIO instead of an empty file.
uint64_t MemberBytes(Mount& mount, const StatePtr& s, size_t index, bool convert = true) {
    const Member& m = s->members[index];
    if (!mount.config.png || !m.picture || m.Undeliverable()) return m.shownBytes;
    int64_t known = mount.KnownPngBytes(s, index);
    if (known >= 0 || !convert) return uint64_t(known);
    SharedBytes bytes;
    std::string reason;
    Fetched f = Fetch(mount, s, index, &bytes, &reason);
    if (f == Fetched::Ok) return bytes->size();
    if (f == Fetched::Failed) mount.ReportOnce(s, index, reason);
    return m.shownBytes;
}

// ---- Attributes ------------------------------------------------------------

void Owned(const Mount& mount, struct stat* st) {
    const MountConfig& c = mount.config;
    if (c.haveUid) st->st_uid = c.uid;
    if (c.haveGid) st->st_gid = c.gid;
    st->st_mode &= ~c.umask;
}

// A member as stat shows it: the archive's owner and times, read-only, of
// the bytes it is read as.
void MemberStat(const Mount& mount, struct stat* st, const FileState& s, uint64_t bytes, fuse_ino_t ino) {
    *st = s.st;
    st->st_ino = ino;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = off_t(bytes);
    st->st_blocks = (st->st_size + 511) / 512;
    Owned(mount, st);
}

void FolderStat(const Mount& mount, struct stat* st, const struct stat& real, fuse_ino_t ino) {
    *st = real;
    st->st_ino = ino;
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    st->st_size = 0;
    Owned(mount, st);
}

void EmptyRootStat(const Mount& mount, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_ino = FUSE_ROOT_ID;
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    Owned(mount, st);
}

// The state the root shows when an archive is mounted; null while it is
// gone or no longer a regular file (an empty folder, until it is back).
StatePtr RootState(Mount& mount) {
    struct stat st;
    if (::stat(mount.config.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return mount.StateOf(mount.config.source, st);
}

// Attributes of an inode: 0 or a negative errno.
int AttrOf(Mount& mount, fuse_ino_t ino, struct stat* st) {
    if (ino == FUSE_ROOT_ID && !mount.config.folder) {
        StatePtr s = RootState(mount);
        if (!s) EmptyRootStat(mount, st);
        else FolderStat(mount, st, s->st, ino);
        return 0;
    }
    size_t index;
    if (StatePtr s = mount.MemberAt(ino, &index)) {
        MemberStat(mount, st, *s, MemberBytes(mount, s, index), ino);
        return 0;
    }
    NodePtr n = mount.NodeAt(ino);
    if (!n) return -ESTALE;
    if (n->kind == NodeKind::Folder) {
        struct stat now;
        if (::stat(n->realPath.c_str(), &now) != 0) return -ENOENT;
        FolderStat(mount, st, now, ino);
    } else if (n->kind == NodeKind::ArchiveFolder) {
        FolderStat(mount, st, n->state->st, ino);
    } else {
        *st = n->st;
        st->st_ino = ino;
        st->st_mode = S_IFREG | (n->st.st_mode & 0444);
        Owned(mount, st);
    }
    return 0;
}

// ---- Lookups ---------------------------------------------------------------

struct MakeContext {
    NodeKind kind;
    std::string realPath;
    struct stat st;
    std::vector<FileId> chain;
    StatePtr state;
};

NodePtr MakeNode(void* context) {
    const MakeContext& c = *static_cast<const MakeContext*>(context);
    auto n = std::make_shared<Node>();
    n->kind = c.kind;
    n->realPath = c.realPath;
    n->st = c.st;
    n->chain = c.chain;
    n->state = c.state;
    return n;
}

void FillEntry(const Mount& mount, struct fuse_entry_param* e, fuse_ino_t ino, const struct stat& st) {
    std::memset(e, 0, sizeof *e);
    e->ino = ino;
    e->attr = st;
    e->attr_timeout = mount.config.attrTimeout;
    e->entry_timeout = mount.config.entryTimeout;
}

// A member's entry; one more lookup of its state.
void MemberEntry(Mount& mount, const StatePtr& s, size_t index, struct fuse_entry_param* e) {
    struct stat st;
    fuse_ino_t ino = s->firstInode + index;
    MemberStat(mount, &st, *s, MemberBytes(mount, s, index), ino);
    FillEntry(mount, e, ino, st);
    mount.AddMemberLookup(s);
}

// The picture names of a folder's loose AIG files, by real name; kept until
// the folder changes.
std::unordered_map<std::string, std::string> PicturesOf(Mount& mount, Node& folder);

// A member of the archive a state lists, by the name it shows.
int LookupMember(Mount& mount, const StatePtr& s, const std::string& name, struct fuse_entry_param* e) {
    if (!s) return -ENOENT;
    auto it = s->byName.find(name);
    if (it == s->byName.end()) return -ENOENT;
    MemberEntry(mount, s, it->second, e);
    return 0;
}

// A name not on disk: perhaps the picture a loose AIG file is shown as.
int LookupPicture(Mount& mount, Node& folder, const std::string& name, struct fuse_entry_param* e) {
    for (const auto& p : PicturesOf(mount, folder)) {
        if (p.second != name) continue;
        std::string real;
        struct stat st;
        if (Look(mount, folder, p.first, &real, &st) != Found::Ok || !S_ISREG(st.st_mode)) break;
        StatePtr s = mount.StateOf(real, st);
        if (!s->loosePicture) break;
        MemberEntry(mount, s, 0, e);
        return 0;
    }
    return -ENOENT;
}

// The node of what m found on disk under name in the folder parent: a folder,
// an archive's folder or a plain file.
NodePtr NodeOfFound(Mount& mount, fuse_ino_t parent, const Node& folder, const std::string& name, MakeContext& m,
                    fuse_ino_t* ino) {
    if (S_ISDIR(m.st.st_mode)) {
        m.kind = NodeKind::Folder;
        m.chain = folder.chain;
        m.chain.push_back(IdOf(m.st));
        // Keyed by where it shows, not by what it is: one folder reached by
        // two ways is two folders to the kernel, which will not have a folder
        // under two names.
        return mount.NodeFor("D" + std::to_string(parent) + '/' + name, ino, MakeNode, &m);
    }
    StatePtr s = mount.StateOf(m.realPath, m.st);
    m.state = s;
    if (s->archive) {
        m.kind = NodeKind::ArchiveFolder;
        return mount.NodeFor("A" + std::to_string(s->generation), ino, MakeNode, &m);
    }
    m.kind = NodeKind::PlainFile;
    m.state = nullptr;
    return mount.NodeFor("P" + m.realPath + '\n' + StampText(StampOf(m.st)), ino, MakeNode, &m);
}

int LookupIn(Mount& mount, fuse_ino_t parent, const std::string& name, struct fuse_entry_param* e) {
    if (parent == FUSE_ROOT_ID && !mount.config.folder) return LookupMember(mount, RootState(mount), name, e);
    size_t unused;
    if (mount.MemberAt(parent, &unused)) return -ENOTDIR;
    NodePtr folder = mount.NodeAt(parent);
    if (!folder) return -ESTALE;
    if (folder->kind == NodeKind::ArchiveFolder) return LookupMember(mount, folder->state, name, e);
    if (folder->kind != NodeKind::Folder) return -ENOTDIR;

    MakeContext m;
    Found f = Look(mount, *folder, name, &m.realPath, &m.st);
    if (f == Found::Gone) return LookupPicture(mount, *folder, name, e);
    if (f != Found::Ok) return -ENOENT;
    fuse_ino_t ino = 0;
    NodePtr node = NodeOfFound(mount, parent, *folder, name, m, &ino);
    if (!node) return -ENOMEM;
    struct stat st;
    if (int err = AttrOf(mount, ino, &st)) {
        mount.Forget(ino, 1);
        return err;
    }
    FillEntry(mount, e, ino, st);
    return 0;
}

// ---- Folder listings ----------------------------------------------------------

struct Listed {
    std::string name;
    // S_IFDIR, or 0 for a file: whether it shows as an archive's folder is
    // learnt when it is looked up, so that listing a folder opens none of
    // its files (0 makes readers such as find ask).
    mode_t type;
};

// What a real folder shows, in the order readdir gives it.
std::vector<Listed> ListFolder(Mount& mount, Node& folder) {
    std::vector<Listed> out;
    DIR* dir = ::opendir(folder.realPath.c_str());
    if (!dir) return out;
    std::vector<std::string> aigs;
    std::set<std::string> names;
    while (dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        std::string name = d->d_name;
        if (IsMountPointIn(mount, folder, name)) continue;
        mode_t type = 0;
        if (d->d_type == DT_DIR || d->d_type == DT_REG) {
            type = d->d_type == DT_DIR ? S_IFDIR : S_IFREG;
            // A folder may be one on the way down only through a link, or a mount.
            if (type == S_IFDIR && !folder.chain.empty()) {
                std::string real;
                struct stat st;
                if (Look(mount, folder, name, &real, &st) != Found::Ok) continue;
            }
        } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            std::string real;
            struct stat st;
            if (Look(mount, folder, name, &real, &st) != Found::Ok) continue;
            type = S_IFMT & st.st_mode;
        } else {
            continue;
        }
        names.insert(name);
        if (type == S_IFREG && EndsWithAig(name)) aigs.push_back(name);
        out.push_back(Listed{name, mode_t(type == S_IFDIR ? S_IFDIR : 0)});
    }
    ::closedir(dir);
    if (!aigs.empty()) {
        std::unordered_map<std::string, std::string> pictures = PicturesOf(mount, folder);
        for (Listed& l : out) {
            auto it = pictures.find(l.name);
            if (it == pictures.end() || names.count(it->second)) continue;
            l.name = it->second;
        }
    }
    return out;
}

std::unordered_map<std::string, std::string> PicturesOf(Mount& mount, Node& folder) {
    struct stat now;
    if (::stat(folder.realPath.c_str(), &now) != 0) return {};
    std::lock_guard<std::mutex> guard(folder.pictureLock);
    if (folder.havePictures && SameStamp(folder.picturesFor, StampOf(now))) return folder.pictures;
    folder.pictures.clear();
    DIR* dir = ::opendir(folder.realPath.c_str());
    if (!dir) return {};
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (!EndsWithAig(name) || IsMountPointIn(mount, folder, name)) continue;
        std::string real;
        struct stat st;
        if (Look(mount, folder, name, &real, &st) != Found::Ok || !S_ISREG(st.st_mode)) continue;
        StatePtr s = mount.StateOf(real, st);
        if (s->loosePicture) folder.pictures[name] = s->members[0].name;
    }
    ::closedir(dir);
    folder.picturesFor = StampOf(now);
    folder.havePictures = true;
    return folder.pictures;
}

// What an open folder lists: one state of an archive, or one reading of a
// real folder, so that offsets keep their meaning from one call to the next.
struct OpenFolder {
    StatePtr state;
    std::vector<Listed> real;
    bool isArchive = false;
};

// ---- File system operations ---------------------------------------------------

struct OpenFile {
    int fd = -1;           // a plain file
    // A member: fetched on its first read, not on open, since a reader of
    // pages the kernel still caches never asks for them.
    StatePtr state;
    size_t member = 0;
    std::mutex fetchLock;
    bool fetched = false;
    SharedBytes bytes;     // held while open whatever the cache drops
    bool failed = false;
};

// The mount a request is for: FUSE hands every request the data the session
// was made with.
Mount& MountOf(fuse_req_t req) { return *static_cast<Mount*>(fuse_req_userdata(req)); }

template <typename Op>
void Guarded(fuse_req_t req, Op op) {
    // A lack of memory must be an error for the one request, not the end of
    // the mount (an exception may not unwind into libfuse).
    try {
        op();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "morvu: mount: out of memory\n");
        fuse_reply_err(req, ENOMEM);
    }
}

void OnInit(void*, struct fuse_conn_info* conn) {
    // Listings with attributes: ls -l of a large archive is one round trip
    // per few dozen members instead of two per member.
    if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
}

void OnLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Mount& mount = MountOf(req);
    Guarded(req, [&] {
        struct fuse_entry_param e;
        int err = LookupIn(mount, parent, name, &e);
        if (err == -ENOENT && mount.config.negativeTimeout > 0) {
            // Remembered absent for as long as names are kept.
            std::memset(&e, 0, sizeof e);
            e.entry_timeout = mount.config.negativeTimeout;
            fuse_reply_entry(req, &e);
            return;
        }
        if (err) fuse_reply_err(req, -err);
        else if (fuse_reply_entry(req, &e) != 0) mount.Forget(e.ino, 1);
    });
}

void OnForget(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
    Mount& mount = MountOf(req);
    mount.Forget(ino, count);
    fuse_reply_none(req);
}

void OnForgetMulti(fuse_req_t req, size_t count, struct fuse_forget_data* forgets) {
    Mount& mount = MountOf(req);
    for (size_t i = 0; i < count; ++i) mount.Forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void OnGetattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info*) {
    Mount& mount = MountOf(req);
    Guarded(req, [&] {
        struct stat st;
        if (int err = AttrOf(mount, ino, &st)) fuse_reply_err(req, -err);
        else fuse_reply_attr(req, &st, mount.config.attrTimeout);
    });
}

void OnOpendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    Mount& mount = MountOf(req);
    Guarded(req, [&] {
        auto open = std::make_unique<OpenFolder>();
        if (ino == FUSE_ROOT_ID && !mount.config.folder) {
            open->isArchive = true;
            open->state = RootState(mount);   // null: the archive is gone, an empty folder
        } else {
            size_t unused;
            if (mount.MemberAt(ino, &unused)) return (void)fuse_reply_err(req, ENOTDIR);
            NodePtr n = mount.NodeAt(ino);
            if (!n) return (void)fuse_reply_err(req, ESTALE);
            if (n->kind == NodeKind::ArchiveFolder) {
                open->isArchive = true;
                open->state = n->state;
            } else if (n->kind == NodeKind::Folder) {
                open->real = ListFolder(mount, *n);
            } else {
                return (void)fuse_reply_err(req, ENOTDIR);
            }
        }
        fi->fh = uint64_t(reinterpret_cast<uintptr_t>(open.get()));
        if (fuse_reply_open(req, fi) == 0) open.release();
    });
}

// Entry k (0 ".", 1 "..", then the members or files) carries offset k + 1,
// where the next call starts.
void ReadFolder(Mount& mount, fuse_req_t req, size_t size, off_t offset, struct fuse_file_info* fi, bool plus) {
    const OpenFolder& open = *reinterpret_cast<const OpenFolder*>(uintptr_t(fi->fh));
    std::vector<char> buf(size);
    size_t used = 0;
    size_t count = open.isArchive ? (open.state ? open.state->members.size() : 0) : open.real.size();
    for (size_t at = size_t(std::max<off_t>(offset, 0)); at < count + 2; ++at) {
        const char* name;
        struct fuse_entry_param e;
        std::memset(&e, 0, sizeof e);
        e.attr.st_ino = 0xffffffff;
        bool member = false;
        if (at < 2) {
            name = at == 0 ? "." : "..";
            e.attr.st_mode = S_IFDIR;
        } else if (open.isArchive) {
            size_t index = at - 2;
            name = open.state->members[index].name.c_str();
            e.attr.st_mode = S_IFREG;
            e.attr.st_ino = open.state->firstInode + index;
            // With attributes only where they cost nothing: a PNG's size
            // needs a conversion, which waits for a program to ask.
            if (plus && (!mount.config.png || !open.state->members[index].picture ||
                         MemberBytes(mount, open.state, index, false) != uint64_t(-1))) {
                member = true;
                fuse_ino_t ino = open.state->firstInode + index;
                struct stat st;
                MemberStat(mount, &st, *open.state, MemberBytes(mount, open.state, index, false), ino);
                FillEntry(mount, &e, ino, st);
            }
        } else {
            name = open.real[at - 2].name.c_str();
            e.attr.st_mode = open.real[at - 2].type;
        }
        size_t room = size - used;
        size_t need = plus ? fuse_add_direntry_plus(req, buf.data() + used, room, name, &e, off_t(at + 1))
                           : fuse_add_direntry(req, buf.data() + used, room, name, &e.attr, off_t(at + 1));
        if (need > room) break;
        used += need;
        if (member) mount.AddMemberLookup(open.state);
    }
    fuse_reply_buf(req, buf.data(), used);
}

void OnReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, struct fuse_file_info* fi) {
    Mount& mount = MountOf(req);
    Guarded(req, [&] { ReadFolder(mount, req, size, offset, fi, false); });
}

void OnReaddirplus(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, struct fuse_file_info* fi) {
    Mount& mount = MountOf(req);
    Guarded(req, [&] { ReadFolder(mount, req, size, offset, fi, true); });
}

void OnReleasedir(fuse_req_t req, fuse_ino_t, struct fuse_file_info* fi) {
    delete reinterpret_cast<OpenFolder*>(uintptr_t(fi->fh));
    fuse_reply_err(req, 0);
}

void OnOpen(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    Mount& mount = MountOf(req);
    Guarded(req, [&] {
        if ((fi->flags & O_ACCMODE) != O_RDONLY) return (void)fuse_reply_err(req, EROFS);
        const MountConfig& c = mount.config;
        auto file = std::make_unique<OpenFile>();
        size_t index;
        if (StatePtr s = mount.MemberAt(ino, &index)) {
            // The archive changed since the kernel learnt this name, and the
            // bytes of that version are not at hand: ESTALE makes the kernel
            // look the name up again, and the new lookup names the new member.
            std::string key = CacheKey(*s, index);
            if (!mount.cache.Find(key) && !StillSame(*s)) return (void)fuse_reply_err(req, ESTALE);
            file->state = s;
            file->member = index;
            // This inode number is this one version of the member: its pages
            // may stay cached from one open to the next. One that shows fewer
            // bytes than it claims (or none) reads past any cache, so that
            // its reads fail (EIO) instead of ending early.
            bool undeliverable = s->members[index].Undeliverable();
            fi->keep_cache = !c.directIo && !undeliverable;
            fi->direct_io = c.directIo || undeliverable;
        } else {
            NodePtr n = mount.NodeAt(ino);
            if (!n) return (void)fuse_reply_err(req, ESTALE);
            if (n->kind != NodeKind::PlainFile) return (void)fuse_reply_err(req, EISDIR);
            file->fd = ::open(n->realPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (file->fd < 0) return (void)fuse_reply_err(req, errno);
            struct stat now;
            if (::fstat(file->fd, &now) != 0 || !SameStamp(StampOf(now), StampOf(n->st))) {
                ::close(file->fd);
                return (void)fuse_reply_err(req, ESTALE);
            }
            fi->keep_cache = c.keepPlainFiles && !c.directIo;
            fi->direct_io = c.directIo;
        }
        fi->fh = uint64_t(reinterpret_cast<uintptr_t>(file.get()));
        if (fuse_reply_open(req, fi) == 0) {
            file.release();
        } else if (file->fd >= 0) {
            ::close(file->fd);
        }
    });
}

void OnRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, struct fuse_file_info* fi) {
    Mount& mount = MountOf(req);
    OpenFile* file = reinterpret_cast<OpenFile*>(uintptr_t(fi->fh));
    if (!file || offset < 0) return (void)fuse_reply_err(req, EINVAL);
    if (file->fd >= 0) {
        std::vector<char> buf;
        try {
            buf.resize(size);
        } catch (const std::bad_alloc&) {
            return (void)fuse_reply_err(req, ENOMEM);
        }
        ssize_t n = ::pread(file->fd, buf.data(), size, offset);
        if (n < 0) return (void)fuse_reply_err(req, errno);
        return (void)fuse_reply_buf(req, buf.data(), size_t(n));
    }
    SharedBytes held;
    {
        std::lock_guard<std::mutex> guard(file->fetchLock);
        if (!file->fetched) {
            std::string reason;
            try {
                Fetched f = Fetch(mount, file->state, file->member, &file->bytes, &reason);
                // Changed since the open: the version this inode stands for
                // can no longer be read, and another's bytes may not fill its pages.
                if (f == Fetched::Changed) reason = "the archive changed while the member was open";
                if (f != Fetched::Ok) {
                    mount.ReportOnce(file->state, file->member, reason);
                    file->failed = true;
                }
            } catch (const std::bad_alloc&) {
                return (void)fuse_reply_err(req, ENOMEM);
            }
            file->fetched = true;
        }
        if (!file->failed) held = file->bytes;
    }
    // A member that fails opens, and each read of it fails: the error then
    // reaches the program as a failed read (EIO).
    if (!held) return (void)fuse_reply_err(req, EIO);
    const std::vector<uint8_t>& bytes = *held;
    if (uint64_t(offset) >= bytes.size()) return (void)fuse_reply_buf(req, nullptr, 0);
    size_t n = std::min(bytes.size() - size_t(offset), size);
    fuse_reply_buf(req, reinterpret_cast<const char*>(bytes.data()) + offset, n);
}

void OnRelease(fuse_req_t req, fuse_ino_t, struct fuse_file_info* fi) {
    OpenFile* file = reinterpret_cast<OpenFile*>(uintptr_t(fi->fh));
    if (file && file->fd >= 0) ::close(file->fd);
    delete file;
    fuse_reply_err(req, 0);
}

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
    // Only so that the mount holds no folder busy; "/" always exists, and a
    // failure would leave the mount working from where it was started.
    (void)!::chdir("/");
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

bool ParseSeconds(const std::string& text, double* out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || errno != 0 || !(v >= 0) || v > 1e9) return false;
    *out = v;
    return true;
}

// Takes the options of -o the mount answers for itself (the kernel's cache
// timeouts, kernel_cache, direct_io, owners), and leaves the rest, mount
// options, for FUSE. False, with the words, for a value that is no number.
bool TakeOwnOptions(const std::string& given, MountConfig* config, std::string* rest, std::string* error) {
    size_t start = 0;
    while (start <= given.size()) {
        size_t comma = given.find(',', start);
        if (comma == std::string::npos) comma = given.size();
        std::string option = given.substr(start, comma - start);
        start = comma + 1;
        if (option.empty()) continue;
        size_t eq = option.find('=');
        std::string name = option.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
        uint64_t number = 0;
        bool ok = true;
        if (name == "entry_timeout") ok = ParseSeconds(value, &config->entryTimeout);
        else if (name == "attr_timeout") ok = ParseSeconds(value, &config->attrTimeout);
        else if (name == "negative_timeout") ok = ParseSeconds(value, &config->negativeTimeout);
        else if (option == "kernel_cache") config->keepPlainFiles = true;
        else if (option == "direct_io") config->directIo = true;
        else if (option == "auto_cache" || option == "use_ino" || option == "readdir_ino") {}   // what we do anyway
        else if (name == "uid") {
            ok = ParseWholeNumber(value, &number) && number <= UINT32_MAX;
            config->haveUid = true;
            config->uid = uid_t(number);
        } else if (name == "gid") {
            ok = ParseWholeNumber(value, &number) && number <= UINT32_MAX;
            config->haveGid = true;
            config->gid = gid_t(number);
        } else if (name == "umask") {
            char* end = nullptr;
            unsigned long v = std::strtoul(value.c_str(), &end, 8);
            ok = !value.empty() && *end == 0 && v <= 0777;
            config->umask = mode_t(v);
        } else {
            if (!rest->empty()) *rest += ',';
            *rest += option;
            continue;
        }
        if (!ok) {
            *error = "-o " + option + ": not a valid value";
            return false;
        }
    }
    return true;
}

// The requests the mount answers; FUSE answers the rest itself.
struct fuse_lowlevel_ops Operations() {
    struct fuse_lowlevel_ops ops;
    std::memset(&ops, 0, sizeof ops);
    ops.init = OnInit;
    ops.lookup = OnLookup;
    ops.forget = OnForget;
    ops.forget_multi = OnForgetMulti;
    ops.getattr = OnGetattr;
    ops.opendir = OnOpendir;
    ops.readdir = OnReaddir;
    ops.readdirplus = OnReaddirplus;
    ops.releasedir = OnReleasedir;
    ops.open = OnOpen;
    ops.read = OnRead;
    ops.release = OnRelease;
    return ops;
}

int Run(Mount& mount, const std::string& mountPoint, bool foreground, const std::string& fuseOptions) {
    const struct fuse_lowlevel_ops ops = Operations();
    std::string options = "ro,default_permissions,fsname=morvu,subtype=morvu";
    if (!fuseOptions.empty()) options += "," + fuseOptions;
    char arg0[] = "morvu";
    char argO[] = "-o";
    std::vector<char> optionText(options.begin(), options.end());
    optionText.push_back(0);
    char* argv[] = {arg0, argO, optionText.data(), nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);

    struct fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &mount);
    fuse_opt_free_args(&args);
    if (!session) {
        std::fprintf(stderr, "morvu: mount: FUSE refused the options '%s'\n", options.c_str());
        return kExitFailed;
    }
    if (fuse_session_mount(session, mountPoint.c_str()) != 0) {
        std::fprintf(stderr, "morvu: %s: cannot mount here (is /dev/fuse usable?)\n", mountPoint.c_str());
        fuse_session_destroy(session);
        return kExitFailed;
    }
    if (!foreground && !Detach()) {
        std::fprintf(stderr, "morvu: mount: cannot detach (%s)\n", std::strerror(errno));
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        return kExitFailed;
    }
    // SIGINT, SIGTERM and SIGHUP end the loop; the unmount below follows.
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        return kExitFailed;
    }
    struct fuse_loop_config* loop = fuse_loop_cfg_create();
    int ended = fuse_session_loop_mt(session, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    // A signal or fusermount3 -u ends the loop normally; only an error of the
    // loop itself is a failure.
    return ended < 0 ? kExitFailed : kExitOk;
}

// The file system type of the mount at path, from the mount table ("" when
// path is no mount point).
std::string MountedTypeAt(const std::string& path) {
    FILE* table = std::fopen("/proc/self/mounts", "re");
    if (!table) return std::string();
    std::string type;
    char line[4096];
    while (std::fgets(line, sizeof line, table)) {
        char where[4096], kind[256];
        if (std::sscanf(line, "%*s %4095s %255s", where, kind) != 2) continue;
        // The table writes spaces and the like as \ooo.
        std::string unescaped;
        for (const char* p = where; *p; ++p) {
            if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
                p[3] <= '7') {
                unescaped += char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
                p += 3;
            } else {
                unescaped += *p;
            }
        }
        if (unescaped == path) type = kind;   // the last one listed is on top
    }
    std::fclose(table);
    return type;
}

// What one mount is asked for, checked.
struct MountRequest {
    MountConfig config;
    uint64_t cacheMiB = kDefaultCacheMiB;
    std::string fuseOptions;   // the -o options left for FUSE
    std::string given, mountPoint;
    struct stat st {};         // of what is shown
};

// The options, in the order they have always been checked. False, with the
// exit code, when the command ends here.
bool ReadMountOptions(const ParsedArgs& parsed, MountRequest* r, int* exitCode) {
    std::string limitProblem;
    // Nine digits: as many MiB as any machine has, and far from overflowing
    // once counted in bytes.
    if (!parsed.Whole("cache-mib", 0, 999999999, "MiB", &r->cacheMiB, &limitProblem))
        return *exitCode = UsageError("mount", limitProblem), false;

    MountConfig& config = r->config;
    config.png = parsed.Has("png");
    config.numbered = parsed.Has("numbered");
    if (!PixelLimitOption(parsed, &config.maxPixels, &limitProblem))
        return *exitCode = UsageError("mount", limitProblem), false;
    // Every -o counts, as for mount(8), not only the last.
    std::string allOptions;
    for (const auto& option : parsed.options)
        if (option.first == "options") allOptions += (allOptions.empty() ? "" : ",") + option.second;
    std::string optionProblem;
    if (!TakeOwnOptions(allOptions, &config, &r->fuseOptions, &optionProblem))
        return *exitCode = UsageError("mount", optionProblem), false;
    return true;
}

// What is shown: an archive, or a folder of them, its path made absolute
// (the daemon leaves the current folder); and --palette's colours. False,
// with the words printed, when it cannot be.
bool ReadSource(const ParsedArgs& parsed, MountRequest* r) {
    const std::string& given = r->given;
    std::string problem = CheckInputFile(given);
    if (::stat(given.c_str(), &r->st) == 0 && S_ISDIR(r->st.st_mode)) {
        r->config.folder = true;
        problem.clear();
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "morvu: %s: %s\n", given.c_str(), problem.c_str());
        return false;
    }
    if (parsed.Has("palette")) {
        std::string palettePath = parsed.Value("palette", "");
        std::string paletteProblem;
        if (!ReadRidFile(palettePath, &r->config.palette, &paletteProblem)) {
            std::fprintf(stderr, "morvu: %s: %s\n", palettePath.c_str(), paletteProblem.c_str());
            return false;
        }
        r->config.havePalette = true;
    }
    // The daemon leaves the current folder: every path it keeps is absolute.
    char* real = ::realpath(given.c_str(), nullptr);
    if (!real) {
        std::fprintf(stderr, "morvu: %s: %s\n", given.c_str(), std::strerror(errno));
        return false;
    }
    r->config.source = real;
    std::free(real);
    return true;
}

// The mount point: an existing folder, not a dead mount, not a mount of
// ours, not inside what it would show. False, with the words printed.
bool CheckMountPoint(const std::string& mountPoint, const std::string& given, MountConfig* config) {
    struct stat pointSt;
    // statvfs always asks the file system: a dead mount answers ENOTCONN
    // even while the kernel still holds its root's attributes.
    struct statvfs pointFs;
    bool dead = ::statvfs(mountPoint.c_str(), &pointFs) != 0 && errno == ENOTCONN;
    if (dead || ::stat(mountPoint.c_str(), &pointSt) != 0) {
        int err = dead ? ENOTCONN : errno;
        // A mount whose process was killed stays in the table, and every
        // look at it fails with ENOTCONN until it is taken away.
        if (err == ENOTCONN) {
            std::fprintf(stderr,
                         "morvu: %s: a mount whose process has ended (killed?) is still in place here; take it "
                         "away with 'fusermount3 -u %s', then mount again\n",
                         mountPoint.c_str(), mountPoint.c_str());
            return false;
        }
        std::fprintf(stderr, "morvu: %s: the mount point must be an existing folder (%s)\n", mountPoint.c_str(),
                     std::strerror(err));
        return false;
    }
    if (!S_ISDIR(pointSt.st_mode)) {
        std::fprintf(stderr, "morvu: %s: the mount point must be an existing folder\n", mountPoint.c_str());
        return false;
    }
    char* realMountPoint = ::realpath(mountPoint.c_str(), nullptr);
    if (!realMountPoint) {
        std::fprintf(stderr, "morvu: %s: %s\n", mountPoint.c_str(), std::strerror(errno));
        return false;
    }
    const std::string shownAt = realMountPoint;
    std::free(realMountPoint);
    // A second mount on a mount of ours would hide the first, which would go
    // on running unseen until unmounted twice.
    if (MountedTypeAt(shownAt) == "fuse.morvu") {
        std::fprintf(stderr,
                     "morvu: %s: a morvu mount is already there; take it away first with 'fusermount3 -u %s'\n",
                     mountPoint.c_str(), mountPoint.c_str());
        return false;
    }
    // Mounted over what it shows, the daemon would read the archive through
    // its own mount, and every request would wait for itself: a hang that
    // only an abort of the connection ends.
    if (AtOrUnder(config->source, shownAt)) {
        std::fprintf(stderr,
                     "morvu: %s: the mount point is or holds %s: mounted there, it would hide what it shows; choose "
                     "another folder\n",
                     mountPoint.c_str(), given.c_str());
        return false;
    }
    // The mount point as it is before the mount covers it.
    if (!MakeMountPointGuard(shownAt, &config->point)) {
        std::fprintf(stderr, "morvu: %s: %s\n", mountPoint.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

const CommandRow kMountCommand = {"mount", kUsage, kMountOptions, CountOf(kMountOptions), nullptr, 0};

int MountMain(const ParsedArgs& parsed) {
    if (parsed.operands.size() != 2)
        return UsageError("mount", parsed.operands.size() < 2 ? "an archive (or folder) and a mount point are needed"
                                                              : "too many operands");
    MountRequest r;
    int exitCode = kExitOk;
    if (!ReadMountOptions(parsed, &r, &exitCode)) return exitCode;
    r.given = parsed.operands[0];
    r.mountPoint = parsed.operands[1];
    if (!ReadSource(parsed, &r) || !CheckMountPoint(r.mountPoint, r.given, &r.config)) return kExitFailed;

    Mount mount(r.config, r.cacheMiB << 20);
    if (r.config.folder) {
        auto root = std::make_shared<Node>();
        root->kind = NodeKind::Folder;
        root->realPath = r.config.source;
        root->st = r.st;
        root->chain.push_back(IdOf(r.st));
        root->lookups = 1;
        mount.SetRoot(root);
    } else {
        // Refused before mounting, with the words extract would use.
        Archive archive;
        Status opened = archive.Open(r.config.source.c_str());
        if (!opened.Ok()) {
            std::fprintf(stderr, "morvu: %s: %s\n", r.given.c_str(),
                         ArchiveProblem(r.config.source, opened.result).c_str());
            return kExitFailed;
        }
        mount.StateOf(r.config.source, r.st);
    }
    return Run(mount, r.mountPoint, parsed.Has("foreground"), r.fuseOptions);
}
