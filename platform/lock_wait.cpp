// A region lock that waits in the kernel for its holder to let go. Every
// waiter blocks in F_OFD_SETLKW and is woken the moment the range is free,
// so many processes queued on one lock neither spin nor wake in step with
// the clock. The wait is bounded by a repeating interval timer whose signal
// interrupts the blocked call; between interruptions the deadline and a
// pending Ctrl-Break are checked.
#include "platform/break_signals.h"
#include "platform/host_files.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>

namespace {

constexpr long TickNanoseconds = 54925439; // 65536 / 1193180 s
constexpr long WakeIntervalMicroseconds = 50000;

void IgnoreWake(int) {}

struct WakeTimer {
    struct sigaction SavedAction = {};
    itimerval SavedTimer = {};
};

// SIGALRM without SA_RESTART, so that it ends the blocked fcntl with EINTR.
void StartWakeTimer(WakeTimer& timer) {
    struct sigaction wake = {};
    wake.sa_handler = IgnoreWake;
    sigemptyset(&wake.sa_mask);
    sigaction(SIGALRM, &wake, &timer.SavedAction);
    itimerval interval = {};
    interval.it_interval.tv_usec = WakeIntervalMicroseconds;
    interval.it_value.tv_usec = WakeIntervalMicroseconds;
    setitimer(ITIMER_REAL, &interval, &timer.SavedTimer);
}

void StopWakeTimer(WakeTimer& timer) {
    setitimer(ITIMER_REAL, &timer.SavedTimer, nullptr);
    sigaction(SIGALRM, &timer.SavedAction, nullptr);
}

timespec Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec After(uint16_t ticks) {
    timespec deadline = Now();
    long long nanoseconds = deadline.tv_nsec + (long long)ticks * TickNanoseconds;
    deadline.tv_sec += time_t(nanoseconds / 1000000000);
    deadline.tv_nsec = long(nanoseconds % 1000000000);
    return deadline;
}

bool Reached(const timespec& deadline) {
    timespec now = Now();
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// The lock type a descriptor can take: a read-only one takes a read lock,
// which still refuses every other holder's transfers.
short LockTypeFor(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
}

} // namespace

DosError HostWaitLockRegion(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks) {
    DosError first = HostLockRegion(handle, LockAction, offset, length);
    if (first != ErrLockViolation || ticks == 0) {
        return first;
    }
    struct flock range = {};
    range.l_type = LockTypeFor(handle);
    range.l_whence = SEEK_SET;
    range.l_start = off_t(offset);
    range.l_len = off_t(length);
    range.l_pid = 0;

    timespec deadline = After(ticks);
    WakeTimer timer;
    StartWakeTimer(timer);
    DosError answer = ErrLockViolation;
    while (!BreakPending() && !Reached(deadline)) {
        if (fcntl(handle, F_OFD_SETLKW, &range) == 0) {
            answer = ErrNone;
            break;
        }
        if (errno != EINTR) {
            answer = LockErrorFromErrno(errno);
            break;
        }
    }
    StopWakeTimer(timer);
    return answer;
}
