#include "platform/machine/break_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// What the signal handler notes, and the counter it wakes the waits through
// (an eventfd: one descriptor, where a pipe takes two).
struct BreakState {
    volatile sig_atomic_t Noted = 0;
    volatile sig_atomic_t HangUp = 0;
    volatile sig_atomic_t Signal = 0;   // the first, a later one taking a Ctrl-C's place
    volatile sig_atomic_t ByCaller = 0; // the first interrupt came on the caller's line
    BreakNudge volatile Nudge = nullptr;
    BreakAction Action = nullptr;
    LineWatchStart WatchStart = nullptr;
    bool Installed = false;
    volatile sig_atomic_t Wake = -1; // made at the first wait that sleeps
    // Set by the line watch's thread; read by the handler. Lock-free, so
    // the handler may read it.
    std::atomic<bool> LineClosedElsewhere = false;
};

static_assert(std::atomic<bool>::is_always_lock_free);

BreakState Breaks;

// The cause of a hang-up that the program found itself, where a signal's
// number stands otherwise; no signal has this number.
constexpr sig_atomic_t LineClosed = -1;

// Only async-signal-safe work here: flags, a count on the wake counter and
// the nudge of the wait in progress.
void NoteBreak(int signal) {
    int savedErrno = errno;
    Breaks.Noted = 1;
    if (signal != SIGINT) {
        Breaks.HangUp = 1;
    }
    if (Breaks.Signal == 0 || Breaks.Signal == SIGINT) {
        bool lineClosed = signal == SIGHUP && Breaks.LineClosedElsewhere.load();
        Breaks.Signal = lineClosed ? LineClosed : signal;
    }
    if (Breaks.Wake >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(Breaks.Wake, &one, sizeof one);
    }
    if (BreakNudge nudge = Breaks.Nudge; nudge != nullptr) {
        nudge();
    }
    errno = savedErrno;
}

// A break noted before the counter was there counts on it at once, so that
// the wait about to sleep on it does not.
void OpenWakeCounter() {
    Breaks.Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (Breaks.Wake >= 0 && Breaks.Noted != 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(Breaks.Wake, &one, sizeof one);
    }
}

} // namespace

void InstallBreakHandlers() {
    if (Breaks.Installed) {
        return;
    }
    Breaks.Installed = true;
    struct sigaction action = {};
    action.sa_handler = NoteBreak;
    // No SA_RESTART: the services that must go on after a signal retry
    // EINTR themselves; the waits end on it.
    sigemptyset(&action.sa_mask);
    sigset_t relied;
    sigemptyset(&relied);
    for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGALRM}) {
        sigaddset(&relied, signal);
    }
    for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
        sigaction(signal, &action, nullptr);
    }
    // A parent may have left any of them blocked; the waits' bounds and the
    // break rest on their delivery.
    sigprocmask(SIG_UNBLOCK, &relied, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A write beyond the file size limit (ulimit -f) then fails with EFBIG,
    // a full disk to the file layer, instead of killing the program with
    // its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

void NoteHangUp() {
    if (Breaks.Signal == 0 || Breaks.Signal == SIGINT) {
        Breaks.Signal = LineClosed;
    }
    NoteBreak(SIGHUP);
}

void NoteLineClosedElsewhere() {
    Breaks.LineClosedElsewhere.store(true);
}

void NoteCallerInterrupt() {
    if (Breaks.Signal == 0) {
        Breaks.ByCaller = 1;
    }
    NoteBreak(SIGINT);
}

bool BreakPending() {
    return Breaks.Noted != 0;
}

void ClearBreak() {
    Breaks.Noted = 0;
    DrainBreakWake();
}

bool HangUpNoted() {
    return Breaks.HangUp != 0;
}

const char* BreakInWords() {
    switch (Breaks.Signal) {
    case SIGHUP:
        return "hung up (SIGHUP)";
    case LineClosed:
        return "hung up (the line closed)";
    case SIGTERM:
        return "terminated (SIGTERM)";
    case SIGINT:
        return Breaks.ByCaller != 0 ? "interrupted (Ctrl-C from the caller)"
                                    : "interrupted (SIGINT)";
    default:
        return "interrupted";
    }
}

int BreakWakeDescriptor() {
    if (Breaks.Wake < 0 && Breaks.Installed) {
        OpenWakeCounter();
    }
    return Breaks.Wake;
}

void DrainBreakWake() {
    if (Breaks.Wake < 0) {
        return;
    }
    uint64_t count;
    while (read(Breaks.Wake, &count, sizeof count) > 0) {
    }
}

void SetBreakNudge(BreakNudge nudge) {
    Breaks.Nudge = nudge;
}

void SetLineWatchStart(LineWatchStart start) {
    Breaks.WatchStart = start;
}

void WatchLineWhileWaiting() {
    if (Breaks.WatchStart != nullptr) {
        Breaks.WatchStart();
    }
}

void SetBreakAction(BreakAction action) {
    Breaks.Action = action;
}

void ActOnBreak() {
    if (Breaks.Noted != 0 && Breaks.Action != nullptr) {
        Breaks.Action();
    }
}
