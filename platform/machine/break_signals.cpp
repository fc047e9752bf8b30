#include "platform/machine/break_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile sig_atomic_t BreakNoted = 0;
volatile sig_atomic_t HangUp = 0;
volatile sig_atomic_t BreakSignal = 0;
BreakNudge volatile Nudge = nullptr;
BreakAction Action = nullptr;
int WakeRead = -1;
int WakeWrite = -1;

// Only async-signal-safe work here: flags, one byte into the wake pipe and
// the nudge of the wait in progress.
void NoteBreak(int signal) {
    int savedErrno = errno;
    BreakNoted = 1;
    if (signal != SIGINT) {
        HangUp = 1;
    }
    if (BreakSignal == 0 || BreakSignal == SIGINT) {
        BreakSignal = signal;
    }
    if (WakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = write(WakeWrite, &byte, 1);
    }
    if (BreakNudge nudge = Nudge; nudge != nullptr) {
        nudge();
    }
    errno = savedErrno;
}

bool OpenWakePipe() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    WakeRead = ends[0];
    WakeWrite = ends[1];
    return true;
}

} // namespace

void InstallBreakHandlers() {
    if (WakeRead >= 0) {
        return;
    }
    OpenWakePipe();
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
    NoteBreak(SIGHUP);
}

bool BreakPending() {
    return BreakNoted != 0;
}

void ClearBreak() {
    BreakNoted = 0;
    DrainBreakWake();
}

bool HangUpNoted() {
    return HangUp != 0;
}

const char* BreakInWords() {
    switch (BreakSignal) {
    case SIGHUP:
        return "hung up (SIGHUP)";
    case SIGTERM:
        return "terminated (SIGTERM)";
    case SIGINT:
        return "interrupted (SIGINT)";
    default:
        return "interrupted";
    }
}

int BreakWakeDescriptor() {
    return WakeRead;
}

void DrainBreakWake() {
    if (WakeRead < 0) {
        return;
    }
    char bytes[64];
    while (read(WakeRead, bytes, sizeof bytes) > 0) {
    }
}

void SetBreakNudge(BreakNudge nudge) {
    Nudge = nudge;
}

void SetBreakAction(BreakAction action) {
    Action = action;
}

void ActOnBreak() {
    if (BreakNoted != 0 && Action != nullptr) {
        Action();
    }
}
