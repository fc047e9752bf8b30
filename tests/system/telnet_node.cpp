// A BBS node for the tests, as a telnet BBS starts a door: it listens on
// 127.0.0.1, takes one caller's connection, negotiates character mode
// (WILL ECHO, WILL SGA) and asks for the terminal type and window size, writes
// DOOR32.SYS with comm type 2 and the connection's descriptor, and runs the
// door with the socket inherited. The client's answers to the negotiation
// are left unread: the door finds them in its input. When the door has
// ended, the node talks to the caller on the same connection again.
//
// Usage: telnet_node REPORT DIRECTORY HANDLE PROGRAM [ARGUMENT...]
// REPORT gets, one line each as they happen:
//   port N             the port to connect to
//   connected          the caller is in, the door starts
//   door S             the door ended with status S (128 + signal if killed)
//   caller-left-ms T   the caller's end closed T ms before the door ended
//   bbs-wrote ok|failed  the line written to the caller after the door
// The door's standard output and error go to DIRECTORY/door.log.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int AcceptSeconds = 30;
constexpr int CallerStaysSeconds = 30;

FILE* Report = nullptr;

void Tell(const std::string& line) {
    std::fprintf(Report, "%s\n", line.c_str());
    std::fflush(Report);
}

[[noreturn]] void Fail(const char* what) {
    Tell(std::string("error ") + what + ": " + std::strerror(errno));
    std::exit(1);
}

long NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int Listen() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("listen");
    }
    Tell("port " + std::to_string(ntohs(address.sin_port)));
    return listener;
}

int AcceptCaller(int listener) {
    pollfd watched = {listener, POLLIN, 0};
    if (poll(&watched, 1, AcceptSeconds * 1000) != 1) {
        Fail("no caller");
    }
    int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) {
        Fail("accept");
    }
    return caller;
}

void Negotiate(int caller) {
    // IAC WILL ECHO, IAC WILL SGA, IAC DO TTYPE, IAC DO NAWS.
    static const unsigned char Offers[] = {255, 251, 1, 255, 251, 3, 255, 253, 24, 255, 253, 31};
    if (write(caller, Offers, sizeof Offers) != ssize_t(sizeof Offers)) {
        Fail("negotiate");
    }
    usleep(300000); // the client switches to character mode
}

void WriteDropFile(const std::string& directory, const char* handle, int caller) {
    std::string path = directory + "/DOOR32.SYS";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        Fail("DOOR32.SYS");
    }
    // Comm type, handle, rate, BBS, user record, real name, handle, level,
    // minutes left, emulation (ANSI), node.
    std::fprintf(file,
                 "2\r\n%d\r\n38400\r\nTest BBS\r\n7\r\nReal Name\r\n%s\r\n10\r\n60\r\n1\r\n1\r\n",
                 caller, handle);
    std::fclose(file);
}

pid_t StartDoor(const std::string& directory, int caller, char** argv) {
    pid_t door = fork();
    if (door != 0) {
        return door;
    }
    int log = open((directory + "/door.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = open("/dev/null", O_RDONLY);
    if (log < 0 || none < 0 || chdir(directory.c_str()) != 0 || dup2(none, 0) < 0 ||
        dup2(log, 1) < 0 || dup2(log, 2) < 0) {
        _exit(126);
    }
    fcntl(caller, F_SETFD, 0); // inherited, as a BBS node passes it
    execv(argv[0], argv);
    _exit(127);
}

bool CallerLeft(int caller) {
    pollfd watched = {caller, POLLRDHUP, 0};
    return poll(&watched, 1, 0) == 1;
}

// Waits for the door, noting when the caller's end closed (to within the
// few milliseconds between two looks).
int WaitForDoor(pid_t door, int caller, long& callerLeftMs) {
    callerLeftMs = -1;
    for (;;) {
        int status = 0;
        pid_t ended = waitpid(door, &status, WNOHANG);
        if (callerLeftMs < 0 && CallerLeft(caller)) {
            callerLeftMs = NowMs();
        }
        if (ended == door) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(2000);
    }
}

// The BBS goes on with its caller: a line, then it waits for the caller to
// leave (or gives up after a while).
void BackAtTheBbs(int caller) {
    static const char Line[] = "\r\nBACK AT THE BBS\r\n";
    ssize_t written = send(caller, Line, sizeof Line - 1, MSG_NOSIGNAL);
    Tell(written == ssize_t(sizeof Line - 1) ? "bbs-wrote ok" : "bbs-wrote failed");
    long until = NowMs() + CallerStaysSeconds * 1000;
    char chunk[256];
    while (NowMs() < until) {
        pollfd watched = {caller, POLLIN, 0};
        if (poll(&watched, 1, 100) == 1 && read(caller, chunk, sizeof chunk) <= 0) {
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: telnet_node REPORT DIRECTORY HANDLE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    Report = std::fopen(argv[1], "w");
    if (Report == nullptr) {
        return 2;
    }
    std::string directory = argv[2];
    int listener = Listen();
    int caller = AcceptCaller(listener);
    close(listener);
    Negotiate(caller);
    WriteDropFile(directory, argv[3], caller);
    Tell("connected");
    pid_t door = StartDoor(directory, caller, argv + 4);
    long callerLeftMs = -1;
    int status = WaitForDoor(door, caller, callerLeftMs);
    long endedMs = NowMs();
    Tell("door " + std::to_string(status));
    if (callerLeftMs >= 0) {
        Tell("caller-left-ms " + std::to_string(endedMs - callerLeftMs));
    }
    BackAtTheBbs(caller);
    close(caller);
    return 0;
}
