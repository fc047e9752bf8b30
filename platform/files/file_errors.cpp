#include "platform/files/host_files.h"
#include "platform/files/link_rule.h"
#include "platform/files/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Whether the directory that would hold hostPath exists.
bool ParentDirectoryExists(const std::string& hostPath) {
    struct stat info;
    return stat(DirectoryOf(hostPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether descriptor is open but not for this direction: DOS answers 5 for
// a transfer its handle's access mode does not allow, POSIX says EBADF.
bool WrongDirection(int descriptor, int forbiddenAccess) {
    int flags = fcntl(descriptor, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) == forbiddenAccess;
}

// A failure of the device in a transfer is the fault of its direction.
DosError DeviceFault(DosError error, DosError fault) {
    return error == ErrGeneralFailure ? fault : error;
}

DosError TransferError(int error, int descriptor, int forbiddenAccess) {
    if (error == EBADF && WrongDirection(descriptor, forbiddenAccess)) {
        return ErrAccessDenied;
    }
    DosError fault = forbiddenAccess == O_WRONLY ? ErrReadFault : ErrWriteFault;
    return DeviceFault(DosErrorFromErrno(error), fault);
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

DosError OpenErrorFromErrno(int error, const std::string& hostPath, bool noLinks) {
    if (noLinks && error == ELOOP) {
        NoteRefusal("a symbolic link", &hostPath);
        return ErrAccessDenied;
    }
    return DosErrorFromErrno(error, &hostPath);
}

DosError CreateNewErrorFromErrno(int error, const std::string& hostPath) {
    return error == EEXIST ? ErrFileExists : DosErrorFromErrno(error, &hostPath);
}

DosError ReadErrorFromErrno(int error, int descriptor, bool movedSome) {
    return movedSome ? ErrShortRead : TransferError(error, descriptor, O_WRONLY);
}

DosError WriteErrorFromErrno(int error, int descriptor, bool movedSome) {
    NoteSystemError(error);
    if (error == 0 || IsDiskFullErrno(error) || movedSome) {
        return ErrShortWrite;
    }
    return TransferError(error, descriptor, O_RDONLY);
}

DosError FlushErrorFromErrno(int error) {
    return DeviceFault(DosErrorFromErrno(error), ErrWriteFault);
}

DosError ReplaceErrorFromErrno(int error, const std::string* hostPath) {
    return IsDiskFullErrno(error) ? ErrShortWrite : DosErrorFromErrno(error, hostPath);
}

DosError OutputErrorFromErrno(int error, bool terminal) {
    if (error == EPIPE || error == ECONNRESET) {
        return ErrBrokenPipe;
    }
    if (terminal && (error == EIO || error == ENXIO)) {
        return ErrHungUp;
    }
    if (error == EIO) {
        return ErrWriteFault;
    }
    return ReplaceErrorFromErrno(error, nullptr);
}
