#include "platform/console/caller_link.h"

#include "platform/console/keyboard.h"
#include "platform/console/report_log.h"
#include "platform/console/terminal_renderer.h"
#include "platform/machine/break_signals.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A caller who drops a line nobody reads at the moment (during a lock wait
// or a delay) must end the program as a terminal hang-up does, and no
// signal tells of a closed socket, of a serial terminal that is not the
// process's own, or of a terminal whose session leader is another process
// (a door run under su: the hang-up signal goes to su's shell alone). A
// thread that does nothing else waits for the line's hang-up, notes it and
// sends the program the hang-up signal: its handler ends every wait and
// write as for a terminal. The thread never reads or writes the line (keys
// typed ahead stay where they are), and no state of the inherited socket
// is changed (its owner and flags are the BBS's too).
struct LineWatch {
    int Descriptor = -1;
    bool Socket = false;
    pthread_t Thread = {};
    pthread_t Program = {};
    int StopRead = -1;
    int StopWrite = -1;
    bool Running = false;
};

struct CallerLinkState {
    CallerLinkKind Kind = CallerLinkKind::Console;
    int Descriptor = -1;
    bool Socket = false;
    bool Telnet = false;
    LineWatch Watch;
    // The console's input, watched from its first wait that sleeps; -1
    // once that look is taken (or for none).
    int ConsoleInput = -1;
};

CallerLinkState Link;

void* WatchLine(void*) {
    // POLLRDHUP: the caller's end has closed even while unread keys wait;
    // POLLHUP and POLLERR (a reset, a terminal hung up) come unasked.
    short events = Link.Watch.Socket ? POLLRDHUP : 0;
    pollfd watched[2] = {{Link.Watch.Descriptor, events, 0}, {Link.Watch.StopRead, POLLIN, 0}};
    if (poll(watched, 2, -1) <= 0) {
        return nullptr; // signals are blocked here: no EINTR, nothing to retry
    }
    if (watched[1].revents == 0 && (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        NoteLineClosedElsewhere();
        pthread_kill(Link.Watch.Program,
                     SIGHUP); // noted by its handler, which ends the call under way
    }
    return nullptr;
}

void StartLineWatch(int descriptor, bool socket) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return; // unwatched: the next read or write still finds the hang-up
    }
    Link.Watch.Descriptor = descriptor;
    Link.Watch.Socket = socket;
    Link.Watch.StopRead = ends[0];
    Link.Watch.StopWrite = ends[1];
    Link.Watch.Program = pthread_self();
    // Every signal stays with the program's own thread, whose calls they end.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    Link.Watch.Running = pthread_create(&Link.Watch.Thread, nullptr, WatchLine, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
}

void StopLineWatch() {
    if (Link.Watch.Running) {
        char stop = 1;
        [[maybe_unused]] ssize_t ignored = write(Link.Watch.StopWrite, &stop, 1);
        pthread_join(Link.Watch.Thread, nullptr);
    }
    if (Link.Watch.StopRead >= 0) {
        close(Link.Watch.StopRead);
        close(Link.Watch.StopWrite);
    }
    Link.Watch = {};
}

// The console's input is a caller's line when it is a terminal or a
// socket; a file, /dev/null or a pipe is local input, whose end is no
// hang-up. Looked at once, in the first wait that sleeps, so that a run
// that never waits pays nothing for it.
void WatchConsoleLine() {
    int input = Link.ConsoleInput;
    Link.ConsoleInput = -1;
    struct stat info;
    if (input < 0 || Link.Watch.StopRead >= 0 || fstat(input, &info) != 0) {
        return;
    }
    bool socket = S_ISSOCK(info.st_mode);
    if (socket || (S_ISCHR(info.st_mode) && isatty(input))) {
        StartLineWatch(input, socket);
    }
}

} // namespace

void WatchConsoleLineInWaits(int inputDescriptor) {
    Link.ConsoleInput = inputDescriptor;
    SetLineWatchStart(WatchConsoleLine);
}

CallerLinkResult AttachCallerLink(CallerLinkKind kind, int descriptor) {
    if (kind == CallerLinkKind::Console) {
        return CallerLinkResult::Attached;
    }
    struct stat info;
    if (descriptor < 0 || fcntl(descriptor, F_GETFD) == -1 || fstat(descriptor, &info) != 0) {
        return CallerLinkResult::NotOpen;
    }
    bool socket = S_ISSOCK(info.st_mode);
    if (!socket && !isatty(descriptor)) {
        return CallerLinkResult::NotSocketOrTerminal;
    }
    ReleaseCallerLink();
    Link.Kind = kind;
    Link.Descriptor = descriptor;
    Link.Socket = socket;
    // A terminal named as telnet has its telnet spoken by whoever serves
    // the terminal (a telnet daemon on a pty): only a socket speaks it here.
    Link.Telnet = kind == CallerLinkKind::Telnet && socket;
    InitKeyboard(descriptor);
    AttachKeyboardLine(Link.Telnet);
    InitRenderer(descriptor, LinkGlyphEncoding(socket));
    AttachRendererLine(Link.Telnet);
    MoveReportScreen(descriptor);
    Link.ConsoleInput = -1; // the attached line is watched instead
    StartLineWatch(descriptor, socket);
    return CallerLinkResult::Attached;
}

bool CallerLinkIsTelnet() {
    return Link.Telnet;
}

void ReleaseCallerLink() {
    StopLineWatch();
    Link.ConsoleInput = -1;
    if (Link.Descriptor < 0) {
        return;
    }
    close(Link.Descriptor);
    Link = {};
}
