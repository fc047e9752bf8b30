// Handle services on POSIX descriptors: open, create, close, seek, read,
// write, size and commit.
#include "platform/files/host_files.h"
#include "platform/files/own_locks.h"
#include "platform/machine/sharing_policy.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Where each open handle stands, as its opening, seeks and transfers left
// it, so that the lock test before a transfer need not ask the system (a
// pipe or device has no locks: the test answers for it whatever the
// position), and which file it is, when its opening looked.
struct HandlePosition {
    int Descriptor;
    off_t Position;
    // A regular file, or one a seek has moved: a seek to where the handle
    // stands already moves nothing and cannot fail there.
    bool Seekable = false;
    // A regular file, as its opening saw, of Size bytes at the latest look:
    // a read that comes back short there has met its end, and no read for
    // nothing need follow. Short before it (procfs, a FUSE server's answer),
    // the read goes on.
    bool Regular = false;
    off_t Size = 0;
    // A seek on a regular file is made with the transfer that follows it
    // (pread, pwrite), so the system's own position lags behind Position.
    bool PositionDeferred = false;
    bool IdentityKnown = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    // Made new by this process, under a name of its own: another holder's
    // lock there could only be one taken to stop this process's writes. Or
    // a file that no process of the system locks (IgnoreRegionLocks).
    bool TestsNoLocks = false;
};

struct HandleState {
    std::vector<HandlePosition> Positions;
};

HandleState Handles;

// The handles a run holds open at once, room made for them at the first:
// no copies of the list as it grows, no chunks of the heap left behind.
constexpr size_t UsualHandles = 8;

HandlePosition* FindPosition(int descriptor) {
    for (HandlePosition& known : Handles.Positions) {
        if (known.Descriptor == descriptor) {
            return &known;
        }
    }
    return nullptr;
}

void SetPosition(int descriptor, off_t position) {
    if (HandlePosition* known = FindPosition(descriptor)) {
        known->Position = position;
    } else {
        if (Handles.Positions.capacity() == 0) {
            Handles.Positions.reserve(UsualHandles);
        }
        Handles.Positions.push_back({descriptor, position});
    }
}

// What a look at the open file (fstat) tells for good: which file it is,
// and whether it is a regular one.
void NoteLook(HandlePosition& known, const struct stat& info) {
    known.IdentityKnown = true;
    known.Device = info.st_dev;
    known.Inode = info.st_ino;
    if (S_ISREG(info.st_mode)) {
        known.Seekable = true;
        known.Regular = true;
        known.Size = info.st_size;
    }
}

// A read-only opening may be of a directory, which DOS never opens; one for
// writing the system refuses itself (EISDIR, access denied).
bool MayBeDirectory(int flags) {
    return (flags & O_ACCMODE) == O_RDONLY;
}

void Advance(int descriptor, size_t moved) {
    if (HandlePosition* known = FindPosition(descriptor)) {
        known->Position += off_t(moved);
    }
}

// Opens hostPath with flags and takes the descriptor into file, without
// waiting for a pipe or device to answer. DOS opens no directory, so one
// opened for reading is closed again and refused; with plainOnly, so is
// anything but a regular file, and a link is never followed.
DosError OpenDescriptor(DosFile& file, uint16_t recordUnit, int flags, bool plainOnly = false) {
    if (recordUnit == 0) {
        return ErrInvalidFunction; // positions in units of 0 bytes mean nothing
    }
    if (file.IsOpen) {
        HostClose(file); // reopening closes the earlier opening first
    }
    int openFlags = flags | O_NONBLOCK | O_CLOEXEC | (plainOnly ? O_NOFOLLOW : 0);
    std::string hostPath;
    int descriptor;
    if ((flags & O_CREAT) == 0) {
        descriptor = OpenNamedFile(file.Name, openFlags, true, hostPath);
    } else {
        // A new file takes the name of one there in another case.
        hostPath = TranslateDosPath(file.Name);
        int staleAnswers = 0;
        do {
            descriptor = open(hostPath.c_str(), openFlags, 0666);
        } while (descriptor == -1 &&
                 (errno == EINTR || (errno == ESTALE && ++staleAnswers < StaleOpenAttempts)));
    }
    if (descriptor == -1) {
        return OpenErrorFromErrno(errno, hostPath, plainOnly);
    }
    if (!plainOnly && !MayBeDirectory(flags)) {
        AdoptDescriptor(file, descriptor, recordUnit);
        // A name that find first has just found a regular file (a host
        // file looked for before its opening) opens that file: its handle
        // is known to take any position, and where the file ends.
        struct stat found;
        if (TakeFoundFile(hostPath, found)) {
            HandlePosition* known = FindPosition(descriptor);
            known->Seekable = true;
            known->Regular = true;
            known->Size = found.st_size;
        }
        return ErrNone;
    }
    struct stat info;
    bool looked = fstat(descriptor, &info) == 0;
    if (looked && (S_ISDIR(info.st_mode) || (plainOnly && !S_ISREG(info.st_mode)))) {
        close(descriptor);
        NoteRefusal(S_ISDIR(info.st_mode) ? "a directory" : "not a regular file", &hostPath);
        return ErrAccessDenied;
    }
    AdoptDescriptor(file, descriptor, recordUnit, looked ? &info : nullptr);
    return ErrNone;
}

} // namespace

void AdoptDescriptor(DosFile& file, int descriptor, uint16_t recordUnit,
                     const struct stat* opened) {
    SetPosition(descriptor, 0); // no descriptor is opened for appending
    HandlePosition* known = FindPosition(descriptor);
    known->TestsNoLocks = false;
    known->Seekable = false;
    known->Regular = false;
    known->PositionDeferred = false;
    known->IdentityKnown = false;
    if (opened != nullptr) {
        NoteLook(*known, *opened);
    }
    file.Handle = descriptor;
    file.IsOpen = true;
    file.RecordUnit = recordUnit;
}

DosError HostOpen(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    // Sharing bits (4-6) are accepted and not enforced: other processes keep
    // every access, as with SHARE's deny-none mode.
    int access;
    switch (mode & 0x07) {
    case AccessRead:
        access = O_RDONLY;
        break;
    case AccessWrite:
        access = O_WRONLY;
        break;
    case AccessReadWrite:
        access = O_RDWR;
        break;
    default:
        return ErrInvalidFunction;
    }
    return OpenDescriptor(file, recordUnit, access, (mode & OpenPlainFile) != 0);
}

DosError HostCreate(DosFile& file, uint16_t recordUnit) {
    return OpenDescriptor(file, recordUnit, O_RDWR | O_CREAT | O_TRUNC);
}

DosError HostClose(DosFile& file) {
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    ForgetOwnLocks(file.Handle);
    std::erase_if(Handles.Positions,
                  [&](const HandlePosition& known) { return known.Descriptor == file.Handle; });
    int result = close(file.Handle);
    int error = errno;
    file.Handle = -1;
    file.IsOpen = false;
    // After a failed close(2) the descriptor is gone all the same (EINTR too).
    // A close writes out what the system still holds: its failure is one of
    // writing.
    return (result == -1 && error != EINTR) ? FlushErrorFromErrno(error) : ErrNone;
}

DosError HostSeek(DosFile& file, int32_t position) {
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    // DOS takes the position (CX:DX) as an unsigned 32-bit number: a
    // negative one lies far beyond the end, where a read moves nothing.
    off_t offset = off_t(uint32_t(uint32_t(position) * file.RecordUnit));
    HandlePosition* known = FindPosition(file.Handle);
    if (known != nullptr && known->Seekable && known->Position == offset) {
        return ErrNone;
    }
    // A regular file takes any position below 2 GB on every file system:
    // the transfer that follows moves its bytes there by itself.
    if (known != nullptr && known->Regular && offset <= INT32_MAX) {
        known->Position = offset;
        known->PositionDeferred = true;
        return ErrNone;
    }
    if (lseek(file.Handle, offset, SEEK_SET) == -1) {
        return DosErrorFromErrno(errno);
    }
    SetPosition(file.Handle, offset);
    known = FindPosition(file.Handle);
    known->Seekable = true;
    known->PositionDeferred = false;
    return ErrNone;
}

off_t HandleOffset(int descriptor) {
    if (const HandlePosition* known = FindPosition(descriptor);
        known != nullptr && known->PositionDeferred) {
        return known->Position;
    }
    return lseek(descriptor, 0, SEEK_CUR);
}

namespace {

// Whether a write lock this process holds through another descriptor of
// the same file covers the range; the file is asked for only when there are
// such locks at all.
bool CoveredByOwnLock(int descriptor, off_t start, off_t length) {
    dev_t device;
    ino_t inode;
    return HoldsOwnLocks() && HandleIdentity(descriptor, device, inode) &&
           OwnLockCovers(descriptor, device, inode, start, length);
}

// Refuses a transfer of length bytes at position (-1: the current position
// of descriptor, asked) when another holder has locked any of them
// (ErrLockViolation); a read is refused by exclusive locks only. A file
// system without locks lets every transfer through.
DosError TestTransferRange(int descriptor, off_t position, size_t length, bool reading) {
    if (position < 0) {
        position = lseek(descriptor, 0, SEEK_CUR);
    }
    if (position == -1) {
        // A pipe or terminal has no positions and no locks to meet.
        return errno == ESPIPE ? ErrNone : DosErrorFromErrno(errno);
    }
    if (OwnLockHeldThrough(descriptor, position, off_t(length))) {
        return ErrNone;
    }
    // A write is refused by any lock of another holder on these bytes, a
    // read only by an exclusive one: a shared lock, which anyone who may
    // read the file can take, stops no reader.
    struct flock probe = {};
    probe.l_type = reading ? F_RDLCK : F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = position;
    probe.l_len = off_t(length);
    if (fcntl(descriptor, F_OFD_GETLK, &probe) == -1) {
        return errno == EINVAL ? ErrNone : DosErrorFromErrno(errno);
    }
    if (probe.l_type == F_UNLCK || CoveredByOwnLock(descriptor, position, off_t(length))) {
        return ErrNone;
    }
    return ErrLockViolation;
}

// What every transfer does first: moved reset, the file open, and no lock
// of another holder on the bytes. wanted receives the bytes to move; a count
// of 0 moves nothing and tests nothing (DOS would truncate on a write of 0).
DosError StartTransfer(DosFile& file, uint16_t count, uint16_t* moved, size_t& wanted,
                       bool reading) {
    if (moved != nullptr) {
        *moved = 0;
    }
    wanted = 0;
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    wanted = size_t(count) * file.RecordUnit;
    const HandlePosition* known = FindPosition(file.Handle);
    if (known != nullptr && known->TestsNoLocks) {
        return ErrNone;
    }
    return wanted == 0 ? ErrNone
                       : TestTransferRange(file.Handle, known != nullptr ? known->Position : -1,
                                           wanted, reading);
}

} // namespace

DosError HostRead(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    size_t wanted;
    if (DosError refused = StartTransfer(file, count, moved, wanted, true);
        refused != ErrNone || wanted == 0) {
        return refused;
    }
    const HandlePosition* known = FindPosition(file.Handle);
    // Where a short read is the end of the file (an empty or unsized one,
    // as procfs's, is never taken for its end so).
    off_t end = known != nullptr && known->Regular && known->Size > 0 ? known->Size : -1;
    off_t start = known != nullptr ? known->Position : 0;
    bool deferred = known != nullptr && known->PositionDeferred;
    size_t done = 0;
    DosError result = ErrNone;
    while (done < wanted) {
        char* into = static_cast<char*>(buffer) + done;
        ssize_t got = deferred ? pread(file.Handle, into, wanted - done, start + off_t(done))
                               : read(file.Handle, into, wanted - done);
        if (got == -1 && errno == EINTR) {
            continue;
        }
        if (got == -1) {
            result = ReadErrorFromErrno(errno, file.Handle, done > 0);
            break;
        }
        if (got == 0 ||
            (end >= 0 && size_t(got) < wanted - done && start + off_t(done + got) >= end)) {
            done += size_t(got);
            result = ErrShortRead;
            break;
        }
        done += size_t(got);
    }
    Advance(file.Handle, done);
    if (moved != nullptr) {
        *moved = uint16_t(done / file.RecordUnit);
    }
    return result;
}

DosError HostWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    size_t wanted;
    if (DosError refused = StartTransfer(file, count, moved, wanted, false);
        refused != ErrNone || wanted == 0) {
        return refused;
    }
    const HandlePosition* known = FindPosition(file.Handle);
    bool deferred = known != nullptr && known->PositionDeferred;
    off_t start = deferred ? known->Position : 0;
    size_t done = 0;
    DosError result = ErrNone;
    while (done < wanted) {
        const char* from = static_cast<const char*>(buffer) + done;
        ssize_t put = deferred ? pwrite(file.Handle, from, wanted - done, start + off_t(done))
                               : write(file.Handle, from, wanted - done);
        if (put == -1 && errno == EINTR) {
            continue;
        }
        if (put == -1 || put == 0) {
            result = WriteErrorFromErrno(put == -1 ? errno : 0, file.Handle, done > 0);
            break;
        }
        done += size_t(put);
    }
    Advance(file.Handle, done);
    if (moved != nullptr) {
        *moved = uint16_t(done / file.RecordUnit);
    }
    return result;
}

DosError HostSize(DosFile& file, int32_t& size) {
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    struct stat info;
    if (fstat(file.Handle, &info) == -1) {
        return DosErrorFromErrno(errno);
    }
    if (HandlePosition* known = FindPosition(file.Handle)) {
        NoteLook(*known, info);
    }
    off_t units = info.st_size / file.RecordUnit;
    size = units > INT32_MAX ? INT32_MAX : int32_t(units);
    return ErrNone;
}

DosError HostCommit(DosFile& file) {
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    // EINVAL: a device or pipe that has nothing to put on a disk.
    int result;
    do {
        result = fsync(file.Handle); // a signal must not make it a failure
    } while (result == -1 && errno == EINTR);
    if (result == -1 && errno != EINVAL) {
        return FlushErrorFromErrno(errno);
    }
    return ErrNone;
}

void NoteMadeNew(int descriptor) {
    if (HandlePosition* known = FindPosition(descriptor)) {
        known->TestsNoLocks = true;
    }
}

void IgnoreRegionLocks(const DosFile& file) {
    if (file.IsOpen) {
        NoteMadeNew(file.Handle);
    }
}

bool HandleIdentity(int descriptor, dev_t& device, ino_t& inode) {
    if (const HandlePosition* known = FindPosition(descriptor);
        known != nullptr && known->IdentityKnown) {
        device = known->Device;
        inode = known->Inode;
        return true;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        return false;
    }
    if (HandlePosition* known = FindPosition(descriptor)) {
        NoteLook(*known, info);
    }
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

bool StillNamedBy(const DosFile& file) {
    dev_t device;
    ino_t inode;
    if (!file.IsOpen || !HandleIdentity(file.Handle, device, inode)) {
        return true; // nothing to compare: the reads themselves will tell
    }
    std::string hostPath = TranslateDosPath(file.Name);
    PathAt at = InScannedDirectory(hostPath);
    struct stat named;
    if (fstatat(at.Directory, at.Name, &named, 0) != 0) {
        return true;
    }
    return device == named.st_dev && inode == named.st_ino;
}
