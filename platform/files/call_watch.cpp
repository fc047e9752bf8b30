#include "platform/files/call_watch.h"

#include "platform/machine/bios_clock.h"
#include "platform/machine/dos_errors.h"
#include "platform/machine/exit_chain.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr long long NanosecondsPerSecond = 1000000000;

// File system types (statfs f_type) whose requests go over the network or
// to a user space server.
constexpr unsigned long RemoteFileSystems[] = {
    0x65735546, // FUSE (GlusterFS, sshfs, ...)
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x00C36400, // Ceph
    0x01021997, // 9P
    0x5346414F, // AFS
    0x73757245, // Coda
    0x01161970, // GFS2
    0x7461636F, // OCFS2
    0x0BD00BD0, // Lustre
};

// The call's deadline on the monotonic clock: 0 while no call runs, -1 once
// the watch has taken the end over.
constexpr long long Abandoned = -1;

struct CallWatchState {
    std::atomic<long long> Deadline{0};
    bool Started = false;
    int Depth = 0; // services within services: the outermost is watched
};

CallWatchState Watch;

long long Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * NanosecondsPerSecond + now.tv_nsec;
}

void* WatchCalls(void*) {
    for (;;) {
        timespec pause = {1, 0};
        nanosleep(&pause, nullptr); // signals are blocked here: nothing cuts it short
        long long deadline = Watch.Deadline.load();
        if (deadline > 0 && Now() >= deadline &&
            Watch.Deadline.compare_exchange_strong(deadline, Abandoned)) {
            AbandonProgram(ErrGeneralFailure, "no answer from the file system for " +
                                                  std::to_string(FileCallBoundSeconds) +
                                                  " s (a network or FUSE file system)");
        }
    }
    return nullptr;
}

void StartWatch() {
    if (Watch.Started) {
        return;
    }
    Watch.Started = true;
    // Every signal stays with the program's own thread, whose waits they end.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, WatchCalls, nullptr) == 0) {
        pthread_detach(thread);
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
}

} // namespace

bool RemoteFileSystemType(unsigned long type) {
    for (unsigned long remote : RemoteFileSystems) {
        if (type == remote) {
            return true;
        }
    }
    return false;
}

void WatchFileCallsOn(const char* hostPath) {
    struct statfs info;
    if (!Watch.Started && statfs(hostPath, &info) == 0 &&
        RemoteFileSystemType((unsigned long)(info.f_type))) {
        StartWatch();
    }
}

void WatchFileCallsOnDescriptor(int descriptor) {
    struct statfs info;
    if (!Watch.Started && fstatfs(descriptor, &info) == 0 &&
        RemoteFileSystemType((unsigned long)(info.f_type))) {
        StartWatch();
    }
}

void NoteFileCallStart(uint16_t waitTicks) {
    if (!Watch.Started) {
        return;
    }
    long long deadline = Now() + FileCallBoundSeconds * NanosecondsPerSecond +
                         (long long)waitTicks * TickNanoseconds;
    if (Watch.Depth++ == 0) { // no call runs: the deadline is 0
        Watch.Deadline.store(deadline);
        return;
    }
    // An inner service that waits moves the outer one's deadline on.
    long long current = Watch.Deadline.load();
    while (current > 0 && deadline > current &&
           !Watch.Deadline.compare_exchange_weak(current, deadline)) {
    }
}

void NoteFileCallEnd() {
    if (!Watch.Started || Watch.Depth == 0) {
        return;
    }
    if (--Watch.Depth == 0 && Watch.Deadline.exchange(0) == Abandoned) {
        for (;;) { // the watch is ending the program
            pause();
        }
    }
}
