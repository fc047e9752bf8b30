#include "platform/run_time.h"

#include "platform/console.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::string Tail;

// A descriptor of 0, 1 and 2 that the parent left closed is given
// /dev/null, so that no file the program opens later takes its place and
// is read as the keyboard or written as the screen. Answers whether fd was
// closed.
bool FillClosedDescriptor(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    // The lower descriptors are open by now, so open() returns fd itself.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
    return true;
}

// An interval timer survives exec; one left running by the parent would end
// the program with SIGALRM at a moment of its own.
void StopInheritedTimer() {
    itimerval stopped = {};
    setitimer(ITIMER_REAL, &stopped, nullptr);
}

} // namespace

void InitRunTime(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv[i];
    }
    SetCommandTail(tail);
    bool inputClosed = FillClosedDescriptor(0);
    FillClosedDescriptor(1);
    FillClosedDescriptor(2);
    StopInheritedTimer();
    // The console installs the Ctrl-C, hang-up and termination handlers. A
    // standard input closed at start is input at its end.
    InitConsole(inputClosed ? -1 : 0, 1);
}

const std::string& CommandTail() {
    return Tail;
}

void SetCommandTail(std::string_view tail) {
    Tail = std::string(tail.substr(0, MaxCommandTail));
}

unsigned ProcessNumber() {
    return unsigned(getpid());
}

std::string GetEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string() : std::string(value);
}
