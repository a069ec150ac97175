// Walking the real folders a folder mount shows without ever looking a path
// up through the mount itself: each such request would wait for another of
// the daemon's own threads, and a walk down the endless tree a link back
// over the mount point makes would tie them all up.
#pragma once

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

// A file's identity: what tells two folders apart, or a folder from the one
// a link leads to.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
    bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

inline FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

// The mount point as it was before the mount covered it: its folder's
// identity and its name there, and the identities of it and of every folder
// that holds it. Compared before any step into a folder.
struct MountPointGuard {
    FileId parent{};
    std::string name;
    std::set<FileId> pointAndAbove;
};

// Made before mounting, from the mount point's path (absolute, without
// links). False when its folder cannot be looked at.
bool MakeMountPointGuard(const std::string& mountPoint, MountPointGuard* out);

// Whether name in the real folder of that identity is the mount point.
bool IsMountPoint(const MountPointGuard& guard, const FileId& folder, const std::string& name);

// Joining and parting absolute paths without links, as strings.
std::string ChildPath(const std::string& folder, const std::string& name);
std::string ParentOf(const std::string& path);

enum class Found { Ok, Gone, LeftOut };

// A real folder on the way down: its path (absolute, without links), its
// identity, and the identities of the folders from the one shown down to it.
struct WalkedFolder {
    std::string path;
    FileId id;
    const std::vector<FileId>* chain;
};

// What name in folder shows as: the path it leads to (without links) and its
// stat, or why not. Links are followed one component at a time. Left out:
// the mount point; a link into it or to a folder that holds it; a folder
// already on the way down (a link back to it would make the tree endless);
// anything that is neither a folder nor a regular file.
Found LookAtEntry(const MountPointGuard& guard, const WalkedFolder& folder, const std::string& name,
                  std::string* real, struct stat* st);
