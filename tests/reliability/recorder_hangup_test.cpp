// The built recorder when the caller hangs up: a hang-up (SIGHUP) or
// termination (SIGTERM) sent during each of its waits ends it at once with
// status 255 and the list untouched, on a pty as a caller's line is, on a
// full pipe, with standard input closed, and whatever signals the parent
// left blocked; so does a line that closes without any signal (a pty that
// is not the door's controlling terminal, a DOOR32.SYS socket), while
// local input never counts as a hang-up.
#include "platform/machine/sharing_policy.h"

#include "tests/support/child_process.h"
#include "tests/support/drop_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_holder.h"
#include "tests/support/sample_bbs.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StatusBreak = 255;
// Generous: the waits these tests end took 23 s, a minute, or for ever.
constexpr double PromptEndSeconds = 2.0;

double Seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The text of a terminal stream in the order it was sent, without its
// control sequences (a line wrapped by a cursor move reads as one).
std::string PlainText(const std::string& stream) {
    return std::regex_replace(stream, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

// Socket: the caller's telnet connection of DOOR32.SYS (handle 5), standard
// input and output /dev/null.
enum class Output { Pty, FullPipe, Null, Socket };

// The door's end of the caller's socket, as the sample DOOR32.SYS names it.
constexpr int DoorSocket = 5;

struct LaunchOptions {
    Output Terminal = Output::Pty;
    // The pty is the door's line but not its controlling terminal, as for a
    // door run under su: its hang-up sends the door no signal.
    bool LineOnly = false;
    std::string InputPath; // when given, standard input is this file
    bool InputClosed = false;
    bool SignalsBlocked = false; // SIGALRM, SIGHUP and SIGTERM blocked before exec
    bool LogFull = false;        // standard error a full pipe: a log the BBS stopped reading
    std::string LogPath;         // else, when given, standard error goes to this file
};

// A recorder started as a BBS door: its own session, standard input and
// output on the given terminal. What it writes to a pty is collected.
class Door {
  public:
    Door(const std::vector<std::string>& argv, const std::string& directory,
         const LaunchOptions& options) {
        int slave = -1;
        if (options.Terminal == Output::Pty) {
            winsize size = {25, 80, 0, 0};
            if (openpty(&Master, &slave, nullptr, nullptr, &size) != 0) {
                ADD_FAILURE() << "openpty";
                return;
            }
            fcntl(Master, F_SETFD, FD_CLOEXEC); // the caller's end stays the test's alone
        } else if (options.Terminal == Output::FullPipe) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "pipe";
                return;
            }
            Master = ends[0];
            slave = ends[1];
            FillPipe(slave);
        } else if (options.Terminal == Output::Socket) {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
                ADD_FAILURE() << "socketpair";
                return;
            }
            Master = ends[0];
            slave = ends[1];
        } else {
            slave = open("/dev/null", O_WRONLY | O_CLOEXEC);
        }
        int log = -1;
        if (!options.LogPath.empty()) {
            log = open(options.LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        if (options.LogFull) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "pipe";
                return;
            }
            LogRead = ends[0];
            log = ends[1];
            FillPipe(log);
        }
        Pid = fork();
        if (Pid == 0) {
            setsid();
            if (options.Terminal == Output::Pty && !options.LineOnly) {
                ioctl(slave, TIOCSCTTY, 0);
            }
            bool socket = options.Terminal == Output::Socket;
            int terminal = socket ? open("/dev/null", O_RDWR) : slave;
            dup2(options.InputPath.empty() ? terminal : open(options.InputPath.c_str(), O_RDONLY),
                 0);
            dup2(terminal, 1);
            dup2(log >= 0 ? log : terminal, 2);
            if (socket && slave == DoorSocket) {
                fcntl(slave, F_SETFD, 0);
            } else if (socket) {
                dup2(slave, DoorSocket); // after the log, whose descriptor it may take
            }
            if (options.InputClosed) {
                close(0);
            }
            if (options.SignalsBlocked) {
                sigset_t blocked;
                sigemptyset(&blocked);
                for (int signal : {SIGALRM, SIGHUP, SIGTERM}) {
                    sigaddset(&blocked, signal);
                }
                sigprocmask(SIG_BLOCK, &blocked, nullptr);
            }
            if (chdir(directory.c_str()) != 0) {
                _exit(126);
            }
            ExecProgram(argv);
        }
        close(slave);
        if (log >= 0) {
            close(log);
        }
    }
    ~Door() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            WaitForProgram(Pid);
        }
        if (Master >= 0) {
            close(Master);
        }
        if (LogRead >= 0) {
            close(LogRead);
        }
    }
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // Collects the pty's output for up to `seconds` or until it shows `text`.
    bool WaitForOutput(const std::string& text, double seconds) {
        double end = Seconds() + seconds;
        while (Seconds() < end) {
            if (!text.empty() && PlainText(Collected).find(text) != std::string::npos) {
                return true;
            }
            Collect(10);
        }
        return text.empty();
    }

    // Waits up to `seconds` for the end, collecting output meanwhile; the
    // exit status, or -1 when the program is still running.
    int WaitForEnd(double seconds) {
        double end = Seconds() + seconds;
        do {
            int status = 0;
            pid_t ended = waitpid(Pid, &status, WNOHANG);
            if (ended == Pid) {
                Pid = -1;
                Collect(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            Collect(10);
        } while (Seconds() < end);
        return -1;
    }

    void Signal(int signal) const { kill(Pid, signal); }
    // The caller's end of the line closes: the pty's master, the socket's
    // other end.
    void CloseLine() {
        close(Master);
        Master = -1;
    }
    const std::string& Stream() const { return Collected; }

  private:
    static void FillPipe(int descriptor) {
        int flags = fcntl(descriptor, F_GETFL);
        fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (write(descriptor, block.data(), block.size()) > 0) {
        }
        fcntl(descriptor, F_SETFL, flags);
    }
    // Reads what has come on the pty (a full pipe is left full).
    void Collect(int timeoutMs) {
        if (Master < 0 || Full()) {
            if (timeoutMs > 0) {
                poll(nullptr, 0, timeoutMs);
            }
            return;
        }
        pollfd watched = {Master, POLLIN, 0};
        if (poll(&watched, 1, timeoutMs) > 0) {
            char bytes[4096];
            ssize_t got = read(Master, bytes, sizeof bytes);
            if (got > 0) {
                Collected.append(bytes, size_t(got));
            }
        }
    }
    bool Full() const {
        int flags = fcntl(Master, F_GETFL);
        return flags != -1 && (flags & O_ACCMODE) == O_RDONLY &&
               !isatty(Master); // the read end of the full pipe
    }

    pid_t Pid = -1;
    int Master = -1;
    int LogRead = -1; // kept open, and never read, while the log is full
    std::string Collected;
};

// Sends signal to the door and expects it to end with the break status
// within PromptEndSeconds; returns how long it took.
double ExpectPromptBreak(Door& door, int signal) {
    double sent = Seconds();
    door.Signal(signal);
    EXPECT_EQ(door.WaitForEnd(20), StatusBreak);
    double took = Seconds() - sent;
    EXPECT_LT(took, PromptEndSeconds);
    return took;
}

// A caller at level 0 with exemption level 1 is recorded; at level 1 only
// shown the list.
std::vector<std::string> RecorderArgs(const std::string& name, const char* level = "0") {
    return {BuiltProgram("recorder"), name, "1", "2", level, "1"};
}

class RecorderHangUp : public SampleBbsTest {
  protected:
    void SetUp() override {
        SampleBbsTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeBbs());
        ASSERT_EQ(RunProgram(RecorderArgs("FIRST"), bbs).Status, 0);
    }

    std::string UserFile() const { return bbs + "/DATA/USER.SL2"; }
    std::string ListPath() const { return bbs + "/LAST.DAT"; }
    std::string LockPath() const { return bbs + "/LAST.LCK"; }

    // Another process's classic lock on the file a wait is held by: "user"
    // (USER.SL2), "lock" (LAST.LCK, made first) or "" (none: no holder).
    std::unique_ptr<ClassicLockHolder> HoldFileOfWait(const char* held, off_t offset,
                                                      off_t length) {
        if (std::string(held) == "lock") {
            WriteBytes(LockPath(), "");
        }
        if (*held == '\0') {
            return nullptr;
        }
        std::string path = std::string(held) == "user" ? UserFile() : LockPath();
        return std::make_unique<ClassicLockHolder>(path, offset, length);
    }
};

struct HeldWait {
    const char* what;
    const char* held; // "user" (USER.SL2), "lock" (LAST.LCK), "" none
    off_t offset, length;
    bool hugeList;     // LAST.DAT is a sparse 2 GB file of one line
    const char* seen;  // output that shows the wait has begun, "" for none
    const char* level; // the caller's: "0" to be recorded, "1" shown the list
    const char* step;  // what the log's line says it was doing ({user}: USER.SL2's name)
};

const HeldWait Waits[] = {
    {"header lock retries", "user", 0, 12, false, "", "0", "waiting for the header lock of {user}"},
    {"record read waits", "user", 12, 256, false, "", "0", "waiting to read {user}"},
    {"LAST.DAT lock wait", "lock", 0, 1, false, "", "0", "waiting for LAST.DAT"},
    {"key wait", "", 0, 0, false, "Press <ENTER>", "1", "waiting for a key"},
    {"reading a 2 GB list", "", 0, 0, true, "", "0", "reading LAST.DAT"},
};

// The line that a break leaves on the log: how it came, the step, and what
// became of the caller.
std::string BreakLine(const HeldWait& wait, int signal, const std::string& userFile) {
    std::string step = wait.step;
    if (size_t at = step.find("{user}"); at != std::string::npos) {
        step.replace(at, 6, userFile);
    }
    const char* how = signal == SIGHUP ? "hung up (SIGHUP)" : "terminated (SIGTERM)";
    const char* outcome =
        std::string(wait.level) == "0" ? "caller not recorded" : "caller exempt, not recorded";
    return std::string("recorder: ") + how + " while " + step + "; " + outcome + "\n";
}

// Every wait ends within a tick of the signal; here, generously, well
// within two seconds. The list is the one before the run, no temporary file left.
TEST_F(RecorderHangUp, EveryWaitEndsOnAHangUpOrTermination) {
    for (const HeldWait& wait : Waits) {
        for (int signal : {SIGHUP, SIGTERM}) {
            for (bool blocked : {false, true}) {
                SCOPED_TRACE(std::string(wait.what) + ", signal " + strsignal(signal) +
                             (blocked ? ", signals blocked by the parent" : ""));
                std::string before = ReadBytes(ListPath());
                if (wait.hugeList) {
                    ASSERT_EQ(truncate(ListPath().c_str(), 0), 0);
                    ASSERT_EQ(truncate(ListPath().c_str(), off_t(2) << 30), 0);
                }
                std::unique_ptr<ClassicLockHolder> holder =
                    HoldFileOfWait(wait.held, wait.offset, wait.length);
                LaunchOptions options;
                options.SignalsBlocked = blocked;
                options.LogPath = bbs + "/../log";
                double started = Seconds();
                Door door(RecorderArgs("GONE", wait.level), bbs, options);
                ASSERT_TRUE(door.WaitForOutput(wait.seen, *wait.seen ? 10.0 : 0.4))
                    << door.Stream();
                ASSERT_EQ(door.WaitForEnd(0), -1) << "ended before the signal";
                double took = ExpectPromptBreak(door, signal);
                std::printf("%s: ended %.3f s after the signal, %.3f s after the start\n",
                            wait.what, took, Seconds() - started);
                EXPECT_EQ(ReadBytes(options.LogPath),
                          BreakLine(wait, signal, bbs + "/DATA\\USER.SL2"));
                if (!wait.hugeList) {
                    EXPECT_EQ(ReadBytes(ListPath()), before);
                } else {
                    EXPECT_EQ(std::filesystem::file_size(ListPath()), uintmax_t(2) << 30);
                    WriteBytes(ListPath(), before);
                }
                EXPECT_TRUE(ListTempFiles(bbs).empty());
            }
        }
    }
}

// After the new list is in place a break leaves the caller recorded, and
// the log says so; a Ctrl-C is told apart from a hang-up.
TEST_F(RecorderHangUp, ABreakAfterTheRecordingSaysTheCallerIsRecorded) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        LaunchOptions options;
        options.LogPath = bbs + "/../log";
        Door door(RecorderArgs("KEPT"), bbs, options);
        ASSERT_TRUE(door.WaitForOutput("Press <ENTER>", 10.0)) << door.Stream();
        ExpectPromptBreak(door, signal);
        EXPECT_EQ(ReadBytes(options.LogPath),
                  std::string("recorder: ") +
                      (signal == SIGTERM ? "terminated (SIGTERM)" : "interrupted (SIGINT)") +
                      " while waiting for a key; caller recorded\n");
        EXPECT_NE(ReadBytes(ListPath()).find("KEPT"), std::string::npos);
    }
}

// The caller's terminal takes nothing more (a full pipe): the recorder,
// stuck writing its screen, still ends on a hang-up, and another node
// records meanwhile.
TEST_F(RecorderHangUp, FullTerminalHoldsNeitherTheNodeNorTheList) {
    LaunchOptions options;
    options.Terminal = Output::FullPipe;
    Door stuck(RecorderArgs("STUCK"), bbs, options);
    ASSERT_EQ(stuck.WaitForEnd(0.5), -1) << "the full pipe did not hold the recorder";
    ProgramRun other = RunProgram(RecorderArgs("OTHER"), bbs);
    EXPECT_EQ(other.Status, 0) << other.Output;
    std::string list = ReadBytes(ListPath());
    EXPECT_NE(list.find("STUCK"), std::string::npos);
    EXPECT_NE(list.find("OTHER"), std::string::npos);
    ExpectPromptBreak(stuck, SIGHUP);
}

// The BBS's log (standard error) takes nothing more: the recorder, stuck
// writing its warning there, still ends on a hang-up.
TEST_F(RecorderHangUp, FullLogHoldsNoNode) {
    LaunchOptions options;
    options.LogFull = true;
    std::vector<std::string> fourParameters = RecorderArgs("STUCK");
    fourParameters.pop_back();
    Door stuck(fourParameters, bbs, options);
    ASSERT_EQ(stuck.WaitForEnd(0.5), -1) << "the full log did not hold the recorder";
    ExpectPromptBreak(stuck, SIGHUP);
}

// Standard input closed by the parent (<&-) is input at its end: the key
// wait ends at once and the caller is recorded.
TEST_F(RecorderHangUp, ClosedStandardInputEndsTheKeyWait) {
    LaunchOptions options;
    options.Terminal = Output::Null;
    options.InputClosed = true;
    Door door(RecorderArgs("NOINPUT"), bbs, options);
    EXPECT_EQ(door.WaitForEnd(5), 0);
    EXPECT_NE(ReadBytes(ListPath()).find("NOINPUT"), std::string::npos);
}

// The header lock that is never obtained is reported, and the report
// reaches the caller's terminal before the next screen clears it.
TEST_F(RecorderHangUp, LockReportReachesTheTerminal) {
    RemoveTree(bbs);
    ASSERT_NO_FATAL_FAILURE(MakeBbs({"--timer", "3"}));
    ClassicLockHolder holder(UserFile(), 0, 12);
    Door door(RecorderArgs("HELD"), bbs, LaunchOptions{});
    ASSERT_TRUE(door.WaitForOutput("Press <ENTER>", 10)) << door.Stream();
    door.Signal(SIGHUP);
    EXPECT_EQ(door.WaitForEnd(20), StatusBreak);
    std::string report = "LOCK Error 33 on file " + bbs + "/DATA\\USER.SL2";
    std::string text = PlainText(door.Stream());
    size_t at = text.find(report);
    EXPECT_NE(at, std::string::npos) << door.Stream();
    EXPECT_LT(at, text.find("Last Ten Callers"));
}

struct ClosedLine {
    const char* what;
    Output line;
    const char* held; // as in HeldWait
    off_t offset, length;
    const char* seen;
    const char* level;
    const char* step;
};

const ClosedLine ClosedLines[] = {
    {"LAST.DAT lock wait on a pty", Output::Pty, "lock", 0, 1, "", "0", "waiting for LAST.DAT"},
    {"LAST.DAT lock wait on a socket", Output::Socket, "lock", 0, 1, "", "0",
     "waiting for LAST.DAT"},
    {"header lock retries on a pty", Output::Pty, "user", 0, 12, "", "0",
     "waiting for the header lock of {user}"},
    {"record read waits on a pty", Output::Pty, "user", 12, 256, "", "0", "waiting to read {user}"},
    {"key wait on a pty", Output::Pty, "", 0, 0, "Press <ENTER>", "1", "waiting for a key"},
    {"key wait on a socket", Output::Socket, "", 0, 0, "Press <ENTER>", "1", "waiting for a key"},
};

// The recorder as the sample DOOR32.SYS starts it (the caller's level 50),
// or with the five parameters.
std::vector<std::string> DoorArgs(const ClosedLine& wait, const std::string& bbs) {
    if (wait.line != Output::Socket) {
        return RecorderArgs("GONE", wait.level);
    }
    WriteBytes(bbs + "/DOOR32.SYS", DropFileBytes(Door32SysLines()));
    std::vector<std::string> argv = {BuiltProgram("recorder"), "--dropfile", "DOOR32.SYS"};
    if (std::string(wait.level) == "1") {
        argv.insert(argv.end(), {"--exempt", "1"});
    }
    return argv;
}

// A caller's line that closes without any signal (the pty's master closed
// while the door is not in the pty's session, the other end of the socket
// closed) ends every wait at once, as the hang-up signal does: status 255,
// the list untouched, and the log's line says what was seen.
TEST_F(RecorderHangUp, TheLineClosedWithoutASignalEndsEveryWait) {
    for (const ClosedLine& wait : ClosedLines) {
        SCOPED_TRACE(wait.what);
        std::string before = ReadBytes(ListPath());
        std::unique_ptr<ClassicLockHolder> holder =
            HoldFileOfWait(wait.held, wait.offset, wait.length);
        LaunchOptions options;
        options.Terminal = wait.line;
        options.LineOnly = true;
        options.LogPath = bbs + "/../log";
        Door door(DoorArgs(wait, bbs), bbs, options);
        ASSERT_TRUE(door.WaitForOutput(wait.seen, *wait.seen ? 10.0 : 0.4)) << door.Stream();
        ASSERT_EQ(door.WaitForEnd(0), -1) << "ended before the line closed";
        double closed = Seconds();
        door.CloseLine();
        EXPECT_EQ(door.WaitForEnd(30), StatusBreak);
        double took = Seconds() - closed;
        EXPECT_LT(took, PromptEndSeconds);
        std::printf("%s: ended %.3f s after the line closed\n", wait.what, took);
        HeldWait asSignalled = {wait.what, wait.held, 0, 0, false, "", wait.level, wait.step};
        std::string line = BreakLine(asSignalled, SIGHUP, bbs + "/DATA\\USER.SL2");
        line.replace(line.find("(SIGHUP)"), 8, "(the line closed)");
        EXPECT_EQ(ReadBytes(options.LogPath), line) << door.Stream();
        EXPECT_EQ(ReadBytes(ListPath()), before);
        EXPECT_TRUE(ListTempFiles(bbs).empty());
    }
}

// Local input that ends (/dev/null, a file of keys) is no hang-up: the
// recorder waits out the whole LAST.DAT wait and reports the list busy, as
// ever. Both run at once, under one holder.
TEST_F(RecorderHangUp, LocalInputWaitsTheWholeListWait) {
    std::string keys = bbs + "/../keys";
    WriteBytes(keys, "\r\r");
    WriteBytes(LockPath(), "");
    std::string before = ReadBytes(ListPath());
    ClassicLockHolder holder(LockPath(), 0, 1);
    LaunchOptions fromNull;
    fromNull.InputPath = "/dev/null";
    fromNull.LogPath = bbs + "/../null-log";
    LaunchOptions fromFile = fromNull;
    fromFile.InputPath = keys;
    fromFile.LogPath = bbs + "/../file-log";
    double started = Seconds();
    Door nullDoor(RecorderArgs("NULL"), bbs, fromNull);
    Door fileDoor(RecorderArgs("FILE"), bbs, fromFile);
    const std::string busy = "recorder: LAST.DAT is busy on another node - caller not recorded";
    for (auto [door, options] :
         {std::pair{&nullDoor, &fromNull}, std::pair{&fileDoor, &fromFile}}) {
        SCOPED_TRACE(options->InputPath);
        EXPECT_EQ(door->WaitForEnd(40), 2);
        EXPECT_GE(Seconds() - started, ListLockWaitTicks / 18.2 - 1.0);
        EXPECT_EQ(ReadBytes(options->LogPath).rfind(busy, 0), 0u) << ReadBytes(options->LogPath);
    }
    EXPECT_EQ(ReadBytes(ListPath()), before);
}

} // namespace
