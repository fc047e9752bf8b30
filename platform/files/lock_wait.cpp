// A region lock that waits in the system for its holder to let go. Every
// waiter blocks in F_OFD_SETLKW and is woken the moment the range is free,
// so many processes queued on one lock neither spin nor wake in step with
// the clock. The wait is bounded by one timer for the whole bound, whose
// signal ends the blocked call; nothing wakes the process while nothing
// happens. A break signal ends the call as well (its handler does not
// restart calls) and nudges the timer, in case it came just before the call.
//
// On a file system whose lock requests go over the network or to a user
// space server (FUSE, NFS, SMB, ...) a blocked request may not end on a
// signal: there the wait is made of attempts that never block, with short
// sleeps between them.
#include "platform/files/call_watch.h"
#include "platform/files/dos_file.h"
#include "platform/files/host_files.h"
#include "platform/machine/bios_clock.h"
#include "platform/machine/break_signals.h"
#include "platform/machine/sharing_policy.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <sys/vfs.h>

namespace {

constexpr long long NanosecondsPerSecond = 1000000000;
// After the deadline (or a break) the timer repeats at this interval until
// the wait is over, so that a signal that came just before the blocking
// call entered the system is followed by another one.
constexpr long NudgeNanoseconds = 1000000;

// The timer that bounds a lock wait; a break nudges it while it is armed.
struct WaitTimerState {
    timer_t Timer;
    volatile sig_atomic_t Armed = 0;
};

WaitTimerState Wait;

void NudgeWaitTimer() {
    if (Wait.Armed) {
        itimerspec soon = {};
        soon.it_value.tv_nsec = NudgeNanoseconds;
        soon.it_interval.tv_nsec = NudgeNanoseconds;
        timer_settime(Wait.Timer, 0, &soon, nullptr);
    }
}

void IgnoreAlarm(int) {}

timespec Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec After(uint16_t ticks) {
    timespec deadline = Now();
    long long nanoseconds = deadline.tv_nsec + (long long)ticks * TickNanoseconds;
    deadline.tv_sec += time_t(nanoseconds / NanosecondsPerSecond);
    deadline.tv_nsec = long(nanoseconds % NanosecondsPerSecond);
    return deadline;
}

bool Reached(const timespec& deadline) {
    timespec now = Now();
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Lock requests of a network or FUSE file system may outlast a signal; such
// a file system is watched from here on (call_watch.h).
bool LocalLockRequests(int32_t descriptor) {
    struct statfs info;
    if (fstatfs(descriptor, &info) != 0) {
        return true;
    }
    if (RemoteFileSystemType((unsigned long)(info.f_type))) {
        WatchFileCallsOnDescriptor(descriptor);
        return false;
    }
    return true;
}

// The lock type a descriptor can take: a read-only one takes a read lock,
// which still refuses every other holder's transfers.
short LockTypeFor(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
}

// SIGALRM without SA_RESTART, so that it ends the blocked fcntl with EINTR;
// one expiry at the deadline, then the nudges.
struct DeadlineTimer {
    struct sigaction SavedAction = {};
    sigset_t SavedMask;
    bool Started = false;
};

bool StartDeadlineTimer(DeadlineTimer& timer, uint16_t ticks) {
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (timer_create(CLOCK_MONOTONIC, &event, &Wait.Timer) != 0) {
        return false;
    }
    struct sigaction alarm = {};
    alarm.sa_handler = IgnoreAlarm;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, &timer.SavedAction);
    // The bound rests on the signal's delivery, whatever blocked it before.
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, &timer.SavedMask);
    long long nanoseconds = (long long)ticks * TickNanoseconds;
    itimerspec bound = {};
    bound.it_value.tv_sec = time_t(nanoseconds / NanosecondsPerSecond);
    bound.it_value.tv_nsec = long(nanoseconds % NanosecondsPerSecond);
    bound.it_interval.tv_nsec = NudgeNanoseconds;
    Wait.Armed = 1;
    SetBreakNudge(NudgeWaitTimer);
    timer_settime(Wait.Timer, 0, &bound, nullptr);
    timer.Started = true;
    return true;
}

void StopDeadlineTimer(DeadlineTimer& timer) {
    if (!timer.Started) {
        return;
    }
    SetBreakNudge(nullptr);
    Wait.Armed = 0;
    timer_delete(Wait.Timer);
    sigaction(SIGALRM, &timer.SavedAction, nullptr);
    sigprocmask(SIG_SETMASK, &timer.SavedMask, nullptr);
}

DosError WaitBlocking(int32_t handle, struct flock& range, const timespec& deadline) {
    while (!BreakPending() && !Reached(deadline)) {
        if (fcntl(handle, F_OFD_SETLKW, &range) == 0) {
            return ErrNone;
        }
        if (errno != EINTR) {
            return LockErrorFromErrno(errno);
        }
    }
    return ErrLockViolation;
}

// Attempts that never block, with short sleeps that a break cuts short.
DosError WaitPolling(int32_t handle, uint32_t offset, uint32_t length, const timespec& deadline) {
    while (!BreakPending() && !Reached(deadline)) {
        timespec pause = {0, PollingSleepNanoseconds};
        nanosleep(&pause, nullptr);
        DosError answer = HostLockRegion(handle, LockAction, offset, length);
        if (answer != ErrLockViolation) {
            return answer;
        }
    }
    return ErrLockViolation;
}

} // namespace

bool (*LockRequestsEndOnSignals)(int32_t handle) = LocalLockRequests;

DosError HostWaitLockRegion(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks) {
    DosError first = HostLockRegion(handle, LockAction, offset, length);
    if (first != ErrLockViolation || ticks == 0) {
        return first;
    }
    timespec deadline = After(ticks);
    WatchLineWhileWaiting(); // before the timer, whose nudge then ends the wait on a hang-up
    DeadlineTimer timer;
    if (!LockRequestsEndOnSignals(handle) || !StartDeadlineTimer(timer, ticks)) {
        return WaitPolling(handle, offset, length, deadline);
    }
    struct flock range = {};
    range.l_type = LockTypeFor(handle);
    range.l_whence = SEEK_SET;
    range.l_start = off_t(offset);
    range.l_len = off_t(length);
    range.l_pid = 0;
    DosError answer = WaitBlocking(handle, range, deadline);
    StopDeadlineTimer(timer);
    return answer;
}
