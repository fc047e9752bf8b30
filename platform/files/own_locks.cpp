#include "platform/files/own_locks.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The process that took the lock: a child made by fork shares the
// descriptors but is another process to the locks' rule.
struct OwnLock {
    pid_t Taker;
    int Descriptor;
    dev_t Device;
    ino_t Inode;
    off_t Start;
    off_t Length;
};

struct OwnLockState {
    std::vector<OwnLock> Locks;
    pid_t Process = 0; // 0: not asked yet, or a fork has made another process since
};

OwnLockState Own;

void ForgetProcess() {
    Own.Process = 0;
}

} // namespace

pid_t ThisProcess() {
    static const bool watched = pthread_atfork(nullptr, nullptr, ForgetProcess) == 0;
    if (!watched) {
        return getpid(); // no word of a fork would come: ask every time
    }
    if (Own.Process == 0) {
        Own.Process = getpid();
    }
    return Own.Process;
}

void NoteOwnLock(int descriptor, dev_t device, ino_t inode, off_t start, off_t length) {
    Own.Locks.push_back({ThisProcess(), descriptor, device, inode, start, length});
}

void ForgetOwnLock(int descriptor, off_t start, off_t length) {
    std::erase_if(Own.Locks, [&](const OwnLock& lock) {
        return lock.Descriptor == descriptor && lock.Start < start + length &&
               start < lock.Start + lock.Length;
    });
}

void ForgetOwnLocks(int descriptor) {
    std::erase_if(Own.Locks, [&](const OwnLock& lock) { return lock.Descriptor == descriptor; });
}

bool HoldsOwnLocks() {
    return !Own.Locks.empty();
}

bool OwnLockCovers(int descriptor, dev_t device, ino_t inode, off_t start, off_t length) {
    pid_t self = ThisProcess();
    for (const OwnLock& lock : Own.Locks) {
        if (lock.Taker == self && lock.Descriptor != descriptor && lock.Device == device &&
            lock.Inode == inode && lock.Start <= start &&
            start + length <= lock.Start + lock.Length) {
            return true;
        }
    }
    return false;
}

bool OwnLockHeldThrough(int descriptor, off_t start, off_t length) {
    if (Own.Locks.empty()) {
        return false;
    }
    pid_t self = ThisProcess();
    for (const OwnLock& lock : Own.Locks) {
        if (lock.Taker == self && lock.Descriptor == descriptor && lock.Start <= start &&
            start + length <= lock.Start + lock.Length) {
            return true;
        }
    }
    return false;
}
