/*
 * Gives tests a file system small enough to fill up. The namespace has to be private before the
 * tmpfs is mounted, and the tmpfs mounted before a filler runs, as both fillers go on until the
 * kernel refuses or a limit is met.
 */
#include "tests/support/full_disk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

std::string TakePrivateMountNamespace() {
    if (geteuid() != 0) {
        return "mounting a small tmpfs for a full disk needs root";
    }
    // A new namespace still shares mount events with its parent; making the whole tree private
    // keeps the tmpfs from showing up there.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        return std::string("no private mount namespace here: ") + std::strerror(errno);
    }
    return "";
}

bool MountSmallTmpfs(const std::string& directory) {
    return mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") == 0;
}

bool FillInodeTable(const std::string& directory) {
    for (int n = 0; n < 100000; ++n) {
        std::string name = directory + "/inode" + std::to_string(n);
        int made = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (made < 0) {
            return errno == ENOSPC;
        }
        close(made);
    }
    return false;
}

bool FillFileSystem(const std::string& fillerPath) {
    int filler = open(fillerPath.c_str(), O_WRONLY | O_CREAT, 0644);
    if (filler < 0) {
        return false;
    }
    // Whole blocks first, then single bytes into the last partial block.
    const std::string block(4096, 'x');
    for (size_t chunk : {block.size(), size_t(1)}) {
        while (write(filler, block.data(), chunk) == ssize_t(chunk)) {
        }
    }
    // Each inner loop ends on a short or failed write; errno is read before close can change it.
    bool full = errno == ENOSPC;
    close(filler);
    return full;
}
