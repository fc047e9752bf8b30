// Services on names: find first, rename and erase.
#include "platform/files/host_files.h"
#include "platform/files/link_rule.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WritableByUs(const std::string& hostPath) {
    return faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) == 0;
}

// Puts the directory that holds hostPath on the disk. A file system that
// cannot sync a directory (EINVAL) has nothing more to do.
DosError SyncDirectoryOf(const std::string& hostPath) {
    std::string directory = DirectoryOf(hostPath);
    int descriptor = TakeScannedDirectory(directory);
    if (descriptor == -1) {
        descriptor = OpenDirectory(directory);
    }
    if (descriptor == -1) {
        return ErrNone; // a directory this user may not open: the rename stands as it is
    }
    int result = fsync(descriptor);
    int error = errno;
    close(descriptor);
    return (result == -1 && error != EINVAL && error != EROFS) ? DosErrorFromErrno(error) : ErrNone;
}

} // namespace

DosError HostFindFirst(std::string_view path, uint8_t attributeMask, FindResult& found) {
    std::string hostPath = TranslateDosPath(path);
    struct stat info;
    // The translation's look answers for anything but a link.
    bool looked = TakeFreshLook(hostPath, info) && !S_ISLNK(info.st_mode);
    if (!looked && stat(hostPath.c_str(), &info) == -1) {
        return DosErrorFromErrno(errno, &hostPath);
    }
    uint8_t attributes;
    if (S_ISREG(info.st_mode)) {
        attributes = AttrArchive;
    } else if (S_ISDIR(info.st_mode) && (attributeMask & AttrDirectory) != 0) {
        attributes = AttrDirectory;
    } else {
        return ErrFileNotFound; // devices, fifos, and directories not asked for
    }
    if (!WritableByUs(hostPath)) {
        attributes |= AttrReadOnly;
    }
    if (S_ISREG(info.st_mode)) {
        NoteFoundFile(hostPath, info);
    }
    found.Attributes = attributes;
    found.Size = uint32_t(uint64_t(info.st_size) & 0xFFFFFFFFu);
    found.Name = NameOf(hostPath);
    return ErrNone;
}

DosError HostRename(std::string_view from, std::string_view to) {
    std::string hostFrom = TranslateDosPath(from);
    std::string hostTo = TranslateDosPath(to);
    PathAt atFrom = InScannedDirectory(hostFrom);
    PathAt atTo = InScannedDirectory(hostTo);
    if (renameat(atFrom.Directory, atFrom.Name, atTo.Directory, atTo.Name) == -1) {
        int error = errno;
        // A missing target directory is a path not found as well.
        if (error == ENOENT && access(hostFrom.c_str(), F_OK) == 0) {
            return DosErrorFromErrno(error, &hostTo);
        }
        return DosErrorFromErrno(error, &hostFrom);
    }
    ForgetName(hostFrom);
    ForgetName(hostTo);
    return ErrNone;
}

// Only the directory matters: the name itself is not looked up.
DosError HostSyncDirectory(std::string_view name) {
    return SyncDirectoryOf(TranslateNewName(name));
}

DosError HostErase(std::string_view name) {
    std::string hostPath = TranslateDosPath(name);
    if (unlink(hostPath.c_str()) == -1) {
        return DosErrorFromErrno(errno, &hostPath);
    }
    ForgetName(hostPath);
    return ErrNone;
}
