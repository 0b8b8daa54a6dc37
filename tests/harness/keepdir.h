// A sandbox lays a fresh /tmp over the host's, so a source or build tree that
// lives under /tmp vanishes inside it. A detached copy of the tree's mount,
// taken before the sandbox is entered, is attached again at the same path
// inside it. Taking the copy changes nothing on the host.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zlkeep {

struct HeldDir {
    int fd;
    std::string path;
};

inline std::vector<HeldDir>& HeldDirs() {
    static std::vector<HeldDir> held;
    return held;
}

// Call before the sandbox is entered; once per path is enough. Only absolute
// paths are held, and only where mounts may be made (root).
inline void Hold(const std::string& path) {
    if (path.empty() || path[0] != '/' || geteuid() != 0) return;
    for (const HeldDir& d : HeldDirs())
        if (d.path == path) return;
    int fd = open_tree(AT_FDCWD, path.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE);
    if (fd >= 0) HeldDirs().push_back({fd, path});
}

inline int MakeDirs(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

// Call inside the sandbox (a private mount namespace) only: attaches every
// held tree that its path no longer reaches. 0, or -1 when one could not be.
inline int Restore() {
    int result = 0;
    for (const HeldDir& d : HeldDirs()) {
        struct stat want {}, have {};
        if (fstat(d.fd, &want) != 0) continue;
        if (stat(d.path.c_str(), &have) == 0 && have.st_dev == want.st_dev &&
            have.st_ino == want.st_ino)
            continue;
        if (MakeDirs(d.path) != 0 ||
            move_mount(d.fd, "", AT_FDCWD, d.path.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0) {
            std::fprintf(stderr, "cannot bind %s back into the sandbox\n", d.path.c_str());
            result = -1;
        }
    }
    return result;
}

}  // namespace zlkeep
