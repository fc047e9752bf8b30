// DOS region locks as open-file-description locks. They belong to the open
// file, not the process: closing another descriptor of the same file keeps
// them, and lock requests through two opens in one process conflict as two
// DOS handles' do. A lock refuses transfers to other processes only, as DOS
// applies it: this process's own write locks are noted (own_locks.h) and
// let its transfers through any of its handles (the test before a transfer,
// file_handles.cpp). Never flock(): DOS emulators on the same files use
// flock() for their own ends.
#include "platform/files/host_files.h"
#include "platform/files/own_locks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct flock RangeLock(short type, off_t start, off_t length) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    range.l_pid = 0; // required for OFD locks
    return range;
}

int SetLock(int descriptor, struct flock& range) {
    int result;
    do {
        result = fcntl(descriptor, F_OFD_SETLK, &range);
    } while (result == -1 && errno == EINTR);
    return result;
}

} // namespace

DosError HostLockRegion(int32_t handle, uint8_t action, uint32_t offset, uint32_t length) {
    if (action != LockAction && action != UnlockAction) {
        return ErrInvalidFunction;
    }
    if (length == 0) {
        return ErrNone; // nothing to lock; to POSIX length 0 would mean "to the end"
    }
    short type = action == LockAction ? F_WRLCK : F_UNLCK;
    struct flock range = RangeLock(type, off_t(offset), off_t(length));
    // What noting a write lock wants of the system (which file it is, this
    // process's id) is asked before the lock is taken: other nodes wait on
    // the lock for nothing but the transfer under it.
    dev_t device;
    ino_t inode;
    bool identified = type == F_WRLCK && HandleIdentity(handle, device, inode);
    if (identified) {
        ThisProcess();
    }
    if (SetLock(handle, range) == 0) {
        if (type != F_WRLCK) {
            ForgetOwnLock(handle, off_t(offset), off_t(length));
        } else if (identified) {
            NoteOwnLock(handle, device, inode, off_t(offset), off_t(length));
        }
        return ErrNone;
    }
    int error = errno;
    // DOS locks through any handle; POSIX wants a writable descriptor for a
    // write lock, so a read-only one takes a read lock, which still refuses
    // every other holder's transfers.
    if (error == EBADF && type == F_WRLCK) {
        int flags = fcntl(handle, F_GETFL);
        if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY) {
            range = RangeLock(F_RDLCK, off_t(offset), off_t(length));
            if (SetLock(handle, range) == 0) {
                return ErrNone;
            }
            error = errno;
        }
    }
    return LockErrorFromErrno(error);
}
