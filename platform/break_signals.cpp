#include "platform/break_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile sig_atomic_t BreakNoted = 0;
int WakeRead = -1;
int WakeWrite = -1;

// Only async-signal-safe work here: a flag and one byte into the wake pipe.
void NoteBreak(int) {
    int savedErrno = errno;
    BreakNoted = 1;
    if (WakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = write(WakeWrite, &byte, 1);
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
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the file services free of EINTR; the key wait
    // uses poll, which wakes on the pipe anyway.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

bool BreakPending() {
    return BreakNoted != 0;
}

void ClearBreak() {
    BreakNoted = 0;
    DrainBreakWake();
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
