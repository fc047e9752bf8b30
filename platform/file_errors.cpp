#include "platform/host_files.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// Whether the directory that would hold hostPath exists.
bool ParentDirectoryExists(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    std::string parent;
    if (slash == std::string::npos) {
        parent = ".";
    } else if (slash == 0) {
        parent = "/";
    } else {
        parent = hostPath.substr(0, slash);
    }
    struct stat info;
    return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

DosError DosErrorFromErrno(int error, const std::string* hostPath) {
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
    default: // EACCES, EPERM, EROFS, EISDIR, EIO, ENOSPC at a create, ...
        return ErrAccessDenied;
    }
}
