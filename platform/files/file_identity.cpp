// What tells one version of a file from another, from the host's records.
#include "platform/files/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Both the open-file and the named-file look go through this conversion, so their results can be
// compared field by field.
FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.Device = uint64_t(info.st_dev);
    identity.Inode = uint64_t(info.st_ino);
    identity.Size = int64_t(info.st_size);
    // Widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
    identity.ModifiedNanoseconds =
        int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
    return identity;
}

} // namespace

DosError IdentifyOpenFile(const DosFile& file, FileIdentity& identity) {
    identity = FileIdentity{};
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    struct stat info;
    if (fstat(file.Handle, &info) != 0) {
        return DosErrorFromErrno(errno);
    }
    identity = IdentityOf(info);
    return ErrNone;
}

// Fills in device and inode only, which HandleIdentity may know without asking the system; size
// and time keep their defaults, so the result is no match for a full identity.
DosError LocateOpenFile(const DosFile& file, FileIdentity& identity) {
    identity = FileIdentity{};
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    dev_t device;
    ino_t inode;
    if (!HandleIdentity(file.Handle, device, inode)) {
        return DosErrorFromErrno(errno);
    }
    identity.Device = uint64_t(device);
    identity.Inode = uint64_t(inode);
    return ErrNone;
}

DosError IdentifyNamedFile(std::string_view name, FileIdentity& identity) {
    identity = FileIdentity{};
    std::string hostPath = TranslateDosPath(name);
    struct stat info;
    PathAt at = InScannedDirectory(hostPath);
    // A link is identified as itself, not as the file it leads to. at.Name points into hostPath,
    // which must stay unchanged until here.
    if (fstatat(at.Directory, at.Name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return DosErrorFromErrno(errno, &hostPath);
    }
    identity = IdentityOf(info);
    return ErrNone;
}
