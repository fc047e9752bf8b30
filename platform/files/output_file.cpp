#include "platform/files/output_file.h"

#include "platform/files/host_files.h"
#include "platform/files/link_rule.h"
#include "platform/files/own_locks.h"
#include "platform/machine/break_signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxTemporaryNames = 100;
constexpr size_t MaxKeptNameLength = 200; // room for the suffix within NAME_MAX
constexpr size_t MaxWriteChunk = 65536;   // a break is looked at between chunks
constexpr const char* TemporarySuffix = ".tmp";

// Where a document goes: a descriptor, and how a write there is kept from
// blocking. A pipe or a terminal is opened anew, non-blocking, as an open
// file of this process's own (the inherited one is shared with the parent
// and keeps its mode); a socket is sent to without waiting. A write that
// cannot go on then waits in poll, which a break ends. Anything else (a
// file, or a pipe that cannot be opened again) takes blocking writes, which
// a break ends with EINTR.
struct OutputTarget {
    int Descriptor = -1;
    bool Owned = false;
    bool Socket = false;
    bool Terminal = false;
};

OutputTarget OpenOutputTarget(int descriptor) {
    OutputTarget target;
    target.Descriptor = descriptor;
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        return target;
    }
    // A terminal that has hung up no longer answers as one (isatty): a
    // character device is taken for a terminal.
    target.Terminal = S_ISCHR(info.st_mode);
    if (S_ISSOCK(info.st_mode)) {
        target.Socket = true;
        return target;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        return target;
    }
    std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        target.Descriptor = own;
        target.Owned = true;
    }
    return target;
}

void CloseOutputTarget(OutputTarget& target) {
    if (target.Owned) {
        close(target.Descriptor);
    }
    target = {};
}

ssize_t WriteSome(const OutputTarget& target, const char* bytes, size_t count) {
    count = std::min(count, MaxWriteChunk);
    if (target.Socket) {
        return send(target.Descriptor, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return write(target.Descriptor, bytes, count);
}

// Waits until the target takes bytes again, or (wakeOnBreak) a break comes.
void WaitUntilWritable(const OutputTarget& target, bool wakeOnBreak) {
    pollfd watched[2] = {{target.Descriptor, POLLOUT, 0}, {BreakWakeDescriptor(), POLLIN, 0}};
    poll(watched, wakeOnBreak && watched[1].fd >= 0 ? 2 : 1, -1);
}

// Writes all bytes to target unless givesUp() says so first: the errno of
// the failure, EINTR when it gave up, or 0.
int WriteOrGiveUp(const OutputTarget& target, std::string_view bytes, bool (*givesUp)()) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (givesUp()) {
            return EINTR;
        }
        ssize_t written = WriteSome(target, bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += size_t(written);
        } else if (written < 0 && errno == EINTR) {
            continue; // a signal: the test above decides
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitUntilWritable(target, givesUp == BreakPending);
        } else {
            return written < 0 ? errno : ENOSPC;
        }
    }
    return 0;
}

// A document gives up at any break: Ctrl-C, a hang-up or a termination.
int WriteDocument(const OutputTarget& target, std::string_view bytes) {
    return WriteOrGiveUp(target, bytes, BreakPending);
}

int WriteDocument(int descriptor, std::string_view bytes) {
    OutputTarget target;
    target.Descriptor = descriptor;
    return WriteDocument(target, bytes);
}

// The path of the file that path ends at, its last component's symbolic
// links followed (a link to nothing ends at the file it would name).
// 0 or the errno of the failure; refused: whether the link rule refused a
// link on the way, which the system's reason would not tell.
int FollowLinks(std::string& path, bool& refused) {
    LinkChain chain = FollowLinkChain(path);
    refused = chain.End == LinkChainEnd::Refused;
    switch (chain.End) {
    case LinkChainEnd::Reached:
        return 0;
    case LinkChainEnd::Refused:
    case LinkChainEnd::Unfit:
        return EACCES;
    case LinkChainEnd::TooMany:
        return ELOOP;
    default:
        return chain.Error;
    }
}

std::string TemporaryStem(const std::string& target) {
    std::string stem = ".";
    stem.append(NameOf(target), 0, MaxKeptNameLength);
    stem += '.';
    return stem;
}

// The number of the process that made name, a temporary file beside a
// target of this stem ("<stem><process>.<attempt>.tmp"); 0 for any other name.
pid_t TemporaryOwner(std::string_view name, std::string_view stem) {
    std::string_view suffix = TemporarySuffix;
    if (name.size() <= stem.size() + suffix.size() || !name.starts_with(stem) ||
        !name.ends_with(suffix)) {
        return 0;
    }
    std::string_view numbers = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
    size_t dot = numbers.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == numbers.size() ||
        numbers.find_first_not_of("0123456789.") != std::string_view::npos ||
        numbers.find('.', dot + 1) != std::string_view::npos || dot > 9) {
        return 0;
    }
    pid_t owner = 0;
    for (char c : numbers.substr(0, dot)) {
        owner = owner * 10 + (c - '0');
    }
    return owner;
}

// Erases the temporary files beside target that exports killed before
// their rename left behind: those whose process no longer runs. A process
// that runs, whoever's it is, keeps its file; unlinking never follows a
// link, and a file this user may not remove stays.
void EraseStaleTemporaries(const std::string& target) {
    std::string stem = TemporaryStem(target);
    DIR* listing = opendir(DirectoryOf(target).c_str());
    if (listing == nullptr) {
        return; // the create that follows tells what is wrong
    }
    while (const dirent* entry = readdir(listing)) {
        pid_t owner = TemporaryOwner(entry->d_name, stem);
        if (owner > 0 && owner != ThisProcess() && kill(owner, 0) != 0 && errno == ESRCH) {
            unlinkat(dirfd(listing), entry->d_name, 0);
        }
    }
    closedir(listing);
}

// Creates a new file beside target under a name of this process's own.
int CreateTemporary(const std::string& target, std::string& temporaryPath) {
    std::string stem =
        DirectoryOf(target) + "/" + TemporaryStem(target) + std::to_string(ThisProcess());
    for (int attempt = 0; attempt < MaxTemporaryNames; ++attempt) {
        temporaryPath = stem + "." + std::to_string(attempt) + TemporarySuffix;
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
    // A new file that has the owner and group already is left as it is: a
    // change to the same owner still writes the inode.
    struct stat now;
    bool inPlace =
        fstat(descriptor, &now) == 0 && now.st_uid == old->st_uid && now.st_gid == old->st_gid;
    if (!inPlace && fchown(descriptor, old->st_uid, old->st_gid) != 0) {
        (void)fchown(descriptor, uid_t(-1), old->st_gid); // keep what may be kept
    }
    return fchmod(descriptor, old->st_mode & 07777) == 0 ? 0 : errno;
}

void SyncDirectory(const std::string& directory) {
    int descriptor = OpenDirectory(directory);
    if (descriptor >= 0) {
        fsync(descriptor); // some file systems cannot sync a directory: nothing more to do
        close(descriptor);
    }
}

DosError Failure(int error, std::string& reason, const std::string* path = nullptr) {
    reason = std::strerror(error);
    return ReplaceErrorFromErrno(error, path);
}

// A write to standard output that failed: a reader or a terminal gone is
// no disk error.
DosError OutputFailure(int error, const OutputTarget& target, std::string& reason) {
    DosError result = OutputErrorFromErrno(error, target.Terminal);
    if (result == ErrBrokenPipe) {
        reason = "nothing reads it any more (broken pipe)";
    } else if (result == ErrHungUp) {
        reason = "the terminal hung up";
    } else {
        reason = std::strerror(error);
    }
    return result;
}

// Writes, syncs and closes the new file; 0 or the errno of the failure.
int FillTemporary(int descriptor, std::string_view bytes, const struct stat* old) {
    int error = WriteDocument(descriptor, bytes);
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
    OutputTarget target = OpenOutputTarget(STDOUT_FILENO);
    int error = WriteDocument(target, bytes);
    DosError result = error == 0 ? ErrNone : OutputFailure(error, target, reason);
    CloseOutputTarget(target);
    return result;
}

DosError ReplaceFileWhole(std::string_view hostPath, std::string_view bytes, std::string& reason) {
    std::string target(hostPath);
    bool refused = false;
    if (int error = FollowLinks(target, refused); error != 0) {
        DosError result = Failure(error, reason, &target);
        if (refused) {
            reason = RefusedLinkReason;
        }
        return result;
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
    EraseStaleTemporaries(target);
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
    // The report goes out after a Ctrl-C too, but not to a log that no
    // longer takes it once the program is told to end.
    OutputTarget log;
    log.Descriptor = STDERR_FILENO;
    WriteOrGiveUp(log, text, HangUpNoted);
}
