#include "platform/output_file.h"

#include "platform/host_files.h"
#include "platform/link_rule.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxLinkHops = 40; // as the kernel follows them
constexpr int MaxTemporaryNames = 100;
constexpr size_t MaxKeptNameLength = 200; // room for the suffix within NAME_MAX

// Writes all bytes to descriptor; the errno of the failure, or 0.
int WriteAll(int descriptor, std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t written = write(descriptor, bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += size_t(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd watched = {descriptor, POLLOUT, 0};
            poll(&watched, 1, -1);
        } else {
            return written < 0 ? errno : ENOSPC;
        }
    }
    return 0;
}

// The path of the file that path ends at, its last component's symbolic
// links followed (a link to nothing ends at the file it would name).
// 0 or the errno of the failure.
int FollowLinks(std::string& path) {
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        if (!MayFollowLink(path, info)) {
            return EACCES;
        }
        std::string next;
        if (int error = ReadLinkTarget(path, next); error != 0) {
            return error;
        }
        path = next;
    }
    return ELOOP;
}

// Creates a new file beside target under a name of this process's own.
int CreateTemporary(const std::string& target, std::string& temporaryPath) {
    std::string stem = DirectoryOf(target) + "/." + NameOf(target).substr(0, MaxKeptNameLength) +
                       "." + std::to_string(getpid());
    for (int attempt = 0; attempt < MaxTemporaryNames; ++attempt) {
        temporaryPath = stem + "." + std::to_string(attempt) + ".tmp";
        int descriptor;
        do {
            descriptor = open(temporaryPath.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor; // a name left by a process of the same number is skipped
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the new file the old one's owner, group and permission bits (the
// owner first: a change of owner clears the set-user-ID bits).
int TakeAttributes(int descriptor, const struct stat* old) {
    if (old == nullptr) {
        return fchmod(descriptor, NewOutputFileMode) == 0 ? 0 : errno;
    }
    if (fchown(descriptor, old->st_uid, old->st_gid) != 0) {
        (void)fchown(descriptor, uid_t(-1), old->st_gid); // keep what may be kept
    }
    return fchmod(descriptor, old->st_mode & 07777) == 0 ? 0 : errno;
}

void SyncDirectory(const std::string& directory) {
    int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor); // some file systems cannot sync a directory: nothing more to do
        close(descriptor);
    }
}

DosError Failure(int error, std::string& reason, const std::string* path = nullptr) {
    reason = std::strerror(error);
    if (IsDiskFullErrno(error)) {
        return ErrShortWrite;
    }
    return DosErrorFromErrno(error, path);
}

// Writes, syncs and closes the new file; 0 or the errno of the failure.
int FillTemporary(int descriptor, std::string_view bytes, const struct stat* old) {
    int error = WriteAll(descriptor, bytes);
    if (error == 0) {
        error = TakeAttributes(descriptor, old);
    }
    if (error == 0 && fsync(descriptor) != 0) {
        error = errno;
    }
    if (close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

} // namespace

DosError WriteStandardOutput(std::string_view bytes, std::string& reason) {
    int error = WriteAll(STDOUT_FILENO, bytes);
    if (error != 0) {
        reason = std::strerror(error);
        return ErrShortWrite;
    }
    return ErrNone;
}

DosError ReplaceFileWhole(std::string_view hostPath, std::string_view bytes, std::string& reason) {
    std::string target(hostPath);
    if (int error = FollowLinks(target); error != 0) {
        return Failure(error, reason, &target);
    }
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return Failure(errno, reason, &target);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        reason = "not a regular file";
        return ErrAccessDenied;
    }
    std::string temporary;
    int descriptor = CreateTemporary(target, temporary);
    if (descriptor < 0) {
        return Failure(errno, reason, &temporary);
    }
    int error = FillTemporary(descriptor, bytes, exists ? &old : nullptr);
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
        return Failure(error, reason, &target);
    }
    SyncDirectory(DirectoryOf(target));
    return ErrNone;
}

void WriteErrorLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    WriteAll(STDERR_FILENO, text);
}
