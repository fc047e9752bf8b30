#include "platform/files/host_files.h"
#include "platform/files/link_rule.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// Whether the directory that would hold hostPath exists.
bool ParentDirectoryExists(const std::string& hostPath) {
    struct stat info;
    return stat(DirectoryOf(hostPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

DosError DosErrorFromErrno(int error, const std::string* hostPath) {
    NoteSystemError(error, hostPath);
    switch (error) {
    case 0:
        return ErrNone;
    case ENOENT:
        if (hostPath != nullptr && !ParentDirectoryExists(*hostPath)) {
            return ErrPathNotFound;
        }
        return ErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return ErrTooManyOpenFiles;
    case EBADF:
        return ErrInvalidHandle;
    case EINVAL:
        return ErrInvalidFunction;
    case ENOMEM:
        return ErrNoMemory;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case EAGAIN:
    case ENOSPC: // at a create: no room for the name
    case EDQUOT:
    case EXDEV:
        return ErrAccessDenied;
    default:
        // EIO, ESTALE, a lost server: the device itself failed. Never 5,
        // which the retries of the shared files take for another node's
        // hold on the file and wait a minute for.
        return ErrGeneralFailure;
    }
}

DosError LockErrorFromErrno(int error) {
    NoteSystemError(error);
    switch (error) {
    case EAGAIN:
    case EACCES:
        return ErrLockViolation;
    case ENOLCK:
        return ErrSharingBufferOverflow;
    case EBADF:
        return ErrInvalidHandle;
    case EINVAL:
    case EOPNOTSUPP:
        return ErrInvalidFunction; // no lock support: as DOS without SHARE
    default:
        return DosErrorFromErrno(error);
    }
}

// A write that finds no room: a full disk, a full quota, the file size limit.
// DOS has no error for these; its write moves fewer bytes than asked.
bool IsDiskFullErrno(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}
