/*
 * Runs a program on a pseudo-terminal of 25 rows by 80 columns and gathers what it shows, logs and
 * leaves behind. The parent keeps both ends: it reads output and types keys through master, and
 * examines the modes and unread input through terminal. Modes are saved and typed-ahead bytes
 * written before the fork, so the program cannot start ahead of them.
 */
#include "tests/support/terminal_run.h"

#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr auto RunLimit = std::chrono::seconds(20);

bool SameModes(const termios& a, const termios& b) {
    // Compared field by field, as a memcmp of the whole struct could trip over padding.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Everything that waits on the descriptor now, without blocking.
std::string ReadWaiting(int descriptor) {
    std::string bytes;
    int flags = fcntl(descriptor, F_GETFL);
    // Non-blocking mode lets the loop end once nothing is waiting; the old flags go back
    // afterwards because they belong to the open file, which other descriptors may share.
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    ssize_t got;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, size_t(got));
    }
    fcntl(descriptor, F_SETFL, flags);
    return bytes;
}

[[noreturn]] void StartChild(const std::vector<std::string>& argv, const std::string& directory,
                             const TerminalRunSetup& setup, int master, int terminal,
                             const std::string& logPath) {
    close(master);
    // Only a session leader without a controlling terminal can take one, so setsid has to come
    // before the ioctl.
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    int errors = terminal;
    if (setup.Errors == ErrorOutput::LogFile) {
        errors = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (setup.Errors == ErrorOutput::TerminalOpenAgain) {
        // A second open has status flags of its own, so O_NONBLOCK set on standard output does not
        // reach standard error; a duplicate would share it.
        errors = open(ttyname(terminal), O_WRONLY);
    }
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(errors, 2);
    if (chdir(directory.c_str()) != 0) {
        _exit(126);
    }
    for (const std::string& setting : setup.Environment) {
        // Splits at the first equals sign: "A=b=c" sets A to "b=c", and "A=" sets it to an empty
        // value.
        size_t equals = setting.find('=');
        if (equals == std::string::npos) {
            unsetenv(setting.c_str());
        } else {
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    ExecProgram(argv);
}

} // namespace

TerminalRunSetup TypedBeforeStart(const std::string& bytes) {
    TerminalRunSetup setup;
    setup.TypedAhead = bytes;
    return setup;
}

TerminalRunSetup KeysTyped(const std::string& keys, ErrorOutput errors) {
    TerminalRunSetup setup;
    setup.Keys = keys;
    setup.Errors = errors;
    return setup;
}

TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& directory,
                          const TerminalRunSetup& setup) {
    TerminalRun run;
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    int terminal = -1;
    // On failure the caller gets the default result, whose Status of -1 no finished program can
    // give.
    if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) {
        return run;
    }
    termios before = {};
    tcgetattr(terminal, &before);
    if (!setup.TypedAhead.empty() &&
        write(master, setup.TypedAhead.data(), setup.TypedAhead.size()) < 0) {
        return run;
    }
    std::string logPath = directory + "/.terminal-run-log";
    pid_t child = fork();
    if (child == 0) {
        StartChild(argv, directory, setup, master, terminal, logPath);
    }
    // The test keeps the terminal open too, so that its modes and unread
    // input can be looked at once the program has ended.
    auto deadline = std::chrono::steady_clock::now() + RunLimit;
    int status = 0;
    // With no keys to type, the typing step counts as done from the start.
    bool keysTyped = setup.Keys.empty();
    for (;;) {
        pollfd watched = {master, POLLIN, 0};
        // The 20 ms limit keeps the loop coming back to waitpid and the deadline while the program
        // is silent.
        if (poll(&watched, 1, 20) > 0) {
            run.Output += ReadWaiting(master);
        }
        // Keys typed before the program has taken the terminal would meet
        // the line discipline's cooked mode (Enter arriving as a line feed).
        if (!keysTyped && !run.Output.empty()) {
            keysTyped = write(master, setup.Keys.data(), setup.Keys.size()) >= 0;
        }
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The loop goes on after the kill until waitpid has collected the child, which then
            // gives Status 128 + 9 = 137.
            kill(child, SIGKILL);
        }
    }
    // Picks up output sent between the last poll and the program's end.
    run.Output += ReadWaiting(master);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    termios after = {};
    tcgetattr(terminal, &after);
    run.ModesKept = SameModes(before, after);
    run.InputLeft = ReadWaiting(terminal);
    if (setup.Errors == ErrorOutput::LogFile) {
        run.Log = ReadBytes(logPath);
        // Removed once read, so the test finds no extra file in its directory.
        unlink(logPath.c_str());
    }
    close(terminal);
    close(master);
    return run;
}
