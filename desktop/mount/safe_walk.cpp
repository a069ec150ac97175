/*
 * Decides what each entry of a real folder shows as, comparing names and device/inode pairs with a
 * guard filled in beforehand. LookAtEntry rejects the mount point by name, looks at the entry
 * without following it, and hands links to FollowLink, which resolves them as strings one
 * component at a time. Both test a name before touching its path, because even an lstat of the
 * mount point would reach the mount. Whatever folder results is then compared with the folders
 * already walked through.
 */
#include "desktop/mount/safe_walk.h"

#include <climits>
#include <deque>
#include <unistd.h>

bool MakeMountPointGuard(const std::string& mountPoint, MountPointGuard* out) {
    *out = MountPointGuard{};
    out->name = mountPoint.substr(mountPoint.rfind('/') + 1);
    struct stat parent;
    if (::stat(ParentOf(mountPoint).c_str(), &parent) != 0) return false;
    out->parent = IdOf(parent);
    // For /home/a/mnt this records mnt, /home/a, /home and /; a level that cannot be looked at is
    // skipped without failing.
    for (std::string at = mountPoint;; at = ParentOf(at)) {
        struct stat above;
        if (::stat(at.c_str(), &above) == 0) out->pointAndAbove.insert(IdOf(above));
        if (at == "/") break;
    }
    return true;
}

bool IsMountPoint(const MountPointGuard& guard, const FileId& folder, const std::string& name) {
    return name == guard.name && folder == guard.parent;
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // Both "/mnt" and "/" give "/", so climbing ends at the root.
    if (slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}

namespace {

// Follows the link name in folder (real, without links) one component at a
// time, so that no step ever enters the mount itself.
Found FollowLink(const MountPointGuard& guard, const std::string& folder, const std::string& name, std::string* out,
                 struct stat* st) {
    std::string current = folder;
    std::deque<std::string> rest{name};
    int hops = 0;
    while (!rest.empty()) {
        std::string part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        // current has no links, so its parent is the path's own.
        if (part == "..") {
            current = ParentOf(current);
            continue;
        }
        struct stat here;
        if (::stat(current.c_str(), &here) != 0) return Found::Gone;
        if (IsMountPoint(guard, IdOf(here), part)) return Found::LeftOut;
        std::string next = ChildPath(current, part);
        struct stat s;
        if (::lstat(next.c_str(), &s) != 0) return Found::Gone;
        if (S_ISLNK(s.st_mode)) {
            if (++hops > 40) return Found::Gone;   // as the kernel's ELOOP
            // One byte more than the reported length: a readlink that fills the whole buffer may
            // have been cut short and counts as Gone. A size of 0 or an overlong one falls back to
            // PATH_MAX.
            std::string target(size_t(s.st_size > 0 && s.st_size < PATH_MAX ? s.st_size : PATH_MAX) + 1, '\0');
            ssize_t got = ::readlink(next.c_str(), &target[0], target.size());
            if (got < 0 || size_t(got) >= target.size()) return Found::Gone;
            target.resize(size_t(got));
            // A relative target goes on from current, still the folder holding the link.
            if (!target.empty() && target[0] == '/') current = "/";
            std::vector<std::string> parts;
            size_t start = 0;
            while (start <= target.size()) {
                size_t slash = target.find('/', start);
                if (slash == std::string::npos) slash = target.size();
                parts.push_back(target.substr(start, slash - start));
                start = slash + 1;
            }
            // The target's parts go before what was left: with b still to walk, a link to x/y
            // leaves x, y, b.
            rest.insert(rest.begin(), parts.begin(), parts.end());
            continue;
        }
        // Also catches "file/", whose trailing slash leaves an empty part in rest.
        if (!rest.empty() && !S_ISDIR(s.st_mode)) return Found::Gone;
        current = next;
    }
    if (::stat(current.c_str(), st) != 0) return Found::Gone;
    if (S_ISDIR(st->st_mode) && guard.pointAndAbove.count(IdOf(*st))) return Found::LeftOut;
    *out = current;
    return Found::Ok;
}

}  // namespace

Found LookAtEntry(const MountPointGuard& guard, const WalkedFolder& folder, const std::string& name,
                  std::string* real, struct stat* st) {
    if (IsMountPoint(guard, folder.id, name)) return Found::LeftOut;
    std::string path = ChildPath(folder.path, name);
    if (::lstat(path.c_str(), st) != 0) return Found::Gone;
    *real = path;
    if (S_ISLNK(st->st_mode)) {
        // On success real and st now describe the link's target, so the checks below judge that
        // and not the link.
        Found f = FollowLink(guard, folder.path, name, real, st);
        if (f != Found::Ok) return f;
    }
    if (S_ISDIR(st->st_mode)) {
        FileId id = IdOf(*st);
        for (const FileId& above : *folder.chain)
            if (above == id) return Found::LeftOut;
        return Found::Ok;
    }
    return S_ISREG(st->st_mode) ? Found::Ok : Found::LeftOut;   // devices, pipes and sockets are not shown
}
