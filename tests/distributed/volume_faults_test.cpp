// The board's volume under faults: its brick killed and started again
// during a wave of recorders and while a recorder is paused in the middle of
// its rewrite; a client killed while its recorder holds a lock; a client cut
// off from the network while its recorder holds LAST.LCK; a brick full up.
// After each, the list is whole and every recorder that ended 0 has its
// caller in it; every other one showed its report (a run-time error, a
// sharing error, the busy message or the config file's); every one ended
// within RecorderEndSeconds.
//
// A recorder is paused at a chosen system call by strace, which stops it
// with SIGSTOP as the call returns; the test sends SIGCONT to the recorder
// itself, which it tells from the child strace forks first to try ptrace
// out by the program the child runs.
#include "platform/files/call_watch.h"
#include "tests/distributed/volume_clients.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// A command of the machine's through the shell; its output goes to the
// test's.
int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

char StateIn(const std::string& stat) {
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Each thread of pid with its state and where in the kernel it waits.
std::string ThreadsOf(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::string all;
    if (DIR* directory = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::string task = tasks + "/" + entry->d_name;
            all += std::string("\n  thread ") + entry->d_name + ": state " +
                   StateIn(ReadBytes(task + "/stat")) + ", wchan " + ReadBytes(task + "/wchan");
        }
        closedir(directory);
    }
    return all.empty() ? "\n  (no such process)" : all;
}

// strace's first child may be its own try-out of ptrace, not the program.
pid_t ChildRunning(pid_t parent, const std::string& program) {
    std::string children = ReadBytes("/proc/" + std::to_string(parent) + "/task/" +
                                     std::to_string(parent) + "/children");
    for (size_t at = 0; at < children.size();) {
        pid_t child = pid_t(std::atoi(children.c_str() + at));
        char running[PATH_MAX];
        ssize_t length =
            readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), running, sizeof running);
        if (child > 0 && length > 0 && std::string(running, size_t(length)) == program) {
            return child;
        }
        at = children.find(' ', at);
        at = at == std::string::npos ? at : at + 1;
    }
    return -1;
}

struct Recorder {
    std::string Name;
    pid_t Pid = -1;    // the recorder, or strace that runs it
    pid_t Paused = -1; // the recorder under strace
    bool Stopped = false;
    int Status = -1;
};

class VolumeFaults : public VolumeClients {
  protected:
    void SetUp() override {
        VolumeClients::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (mount[2].empty() || volume.empty()) {
            GTEST_SKIP() << "no third client or no volume named (run through glusterfs_volume.sh)";
        }
        if (access("/usr/bin/strace", X_OK) != 0) {
            GTEST_SKIP() << "no /usr/bin/strace to pause a recorder with";
        }
        FillList();
    }

    Recorder StartRecorder(int client, const std::string& name) {
        return {name, Start(client, name)};
    }
    // A recorder through client, stopped as its when-th call of syscall
    // returns (its when-th call on path alone, when a path is given; where
    // traceOutput, writes are traced whole, and with a path the calls on its
    // screen's output too).
    Recorder StartPaused(int client, const std::string& name, const std::string& syscall, int when,
                         const std::string& path = "", bool traceOutput = false) {
        Recorder paused{name};
        // Every call traced (or those on path), with its times, beside the
        // output: what the recorder met once resumed.
        std::string inject = syscall + ":signal=SIGSTOP:when=" + std::to_string(when);
        std::vector<std::string> argv = {
            "/usr/bin/strace", "-f", "-tt", "-T", "-o", TracePath(name), "-e", "inject=" + inject};
        if (!path.empty()) {
            argv.insert(argv.begin() + 1, {"-P", path});
            if (traceOutput) {
                argv.insert(argv.begin() + 1, {"-P", OutputDirectory() + "/" + name + ".out"});
            }
        }
        if (traceOutput) { // whole writes: the report may follow a screen's worth
            argv.insert(argv.begin() + 1, {"-s", "8192"});
        }
        for (const std::string& argument : RecorderArgs(name)) {
            argv.push_back(argument);
        }
        paused.Pid = StartProgram(argv, bbs[client], OutputPath(name));
        char program[PATH_MAX];
        std::string recorder = realpath(RecorderArgs(name)[0].c_str(), program) != nullptr
                                   ? std::string(program)
                                   : RecorderArgs(name)[0];
        // Stopped as strace reports the injected signal's stop (strace also
        // stops it briefly at every call).
        for (int waited = 0; waited < 3000; ++waited) {
            if (paused.Paused == -1) {
                paused.Paused = ChildRunning(paused.Pid, recorder);
            } else if (ReadBytes(TracePath(name)).find("--- stopped by SIGSTOP ---") !=
                       std::string::npos) {
                SleepMicroseconds(200000);
                paused.Stopped = true;
                return paused;
            }
            SleepMicroseconds(10000);
        }
        // Not seen stopped: the case cannot be shown. Both go, so that no
        // later case meets them.
        std::printf("%s was not seen stopped at %s %d: %s%s\n", name.c_str(), syscall.c_str(), when,
                    Held(paused).c_str(), OutputsOf({name}).c_str());
        if (paused.Paused > 0) {
            kill(paused.Paused, SIGKILL);
        }
        kill(paused.Pid, SIGKILL);
        waitpid(paused.Pid, nullptr, 0);
        return paused;
    }
    static void Resume(const Recorder& paused) { kill(paused.Paused, SIGCONT); }
    static std::string TracePath(const std::string& name) {
        return OutputDirectory() + "/" + name + ".strace";
    }
    // Where a paused recorder is: its threads, and the end of its trace.
    static std::string Held(const Recorder& paused) {
        std::string trace = ReadBytes(TracePath(paused.Name));
        size_t tail = trace.size();
        for (int lines = 0; lines < 12 && tail != std::string::npos && tail > 0; ++lines) {
            tail = trace.rfind('\n', tail - 1);
        }
        return "recorder " + std::to_string(paused.Paused) + ThreadsOf(paused.Paused) +
               "\n  its trace ends:\n" + trace.substr(tail == std::string::npos ? 0 : tail + 1);
    }

    // The brick killed, and started again after pauseMicroseconds; returns
    // once every client reaches it again.
    void RestartBrick(long pauseMicroseconds) {
        std::string brick = ShellOutput("pgrep -f -- '--volfile-id " + volume + "[.]'");
        ASSERT_FALSE(brick.empty()) << "no brick process of " << volume;
        pid_t pid = pid_t(std::atoi(brick.c_str()));
        kill(pid, SIGKILL);
        for (int waited = 0; waited < 500 && kill(pid, 0) == 0; ++waited) {
            SleepMicroseconds(10000);
        }
        SleepMicroseconds(pauseMicroseconds);
        ASSERT_EQ(Shell("gluster --mode=script volume start " + volume + " force >/dev/null"), 0);
        for (int client = 0; client < Clients; ++client) {
            WaitForClient(client);
        }
    }
    void WaitForClient(int client) {
        for (int waited = 0; waited < 600; ++waited) {
            if (access((bbs[client] + "/LAST.CFG").c_str(), R_OK) == 0) {
                return;
            }
            SleepMicroseconds(100000);
        }
        FAIL() << "client " << client << " did not reach the brick again within 60 s";
    }
    // Client C's process killed, as a crash of its machine ends it.
    void KillClientC() {
        std::string client = ShellOutput("pgrep -f -- '^/usr/sbin/glusterfs .* " + mount[2] + "$'");
        ASSERT_FALSE(client.empty()) << "no client process for " << mount[2];
        kill(pid_t(std::atoi(client.c_str())), SIGKILL);
    }
    void MountClientCAgain() {
        Shell("umount -l " + mount[2]);
        std::string join = netns.empty() ? "" : "nsenter --net=/run/netns/" + netns + " ";
        ASSERT_EQ(Shell(join + "mount -t glusterfs " + Environment("LASTCALLERS_MOUNT_OPTIONS") +
                        " " + Environment("LASTCALLERS_SERVER") + ":/" + volume + " " + mount[2]),
                  0);
        WaitForClient(2);
    }
    // Every packet in or out of client C's network namespace dropped, or
    // let through again.
    void CutOffClientC(bool cut) {
        std::string nft = "ip netns exec " + netns + " nft ";
        ASSERT_EQ(Shell(cut ? nft + "-f - <<'END'\ntable inet cut {\n"
                                    "chain in { type filter hook input priority 0; policy drop; }\n"
                                    "chain out { type filter hook output priority 0; policy drop; "
                                    "}\n}\nEND"
                            : nft + "delete table inet cut"),
                  0);
    }

    // Waits for every recorder; then the list on the server is whole and
    // holds every caller whose recorder ended 0, and every other recorder
    // showed why.
    void ExpectNoCallerLost(std::vector<Recorder>& recorders) {
        std::vector<std::string> names;
        for (Recorder& recorder : recorders) {
            std::string held;
            recorder.Status = WaitForRecorder(recorder.Pid, held);
            ASSERT_NE(recorder.Status, -1)
                << recorder.Name
                << " still runs: " << (recorder.Paused > 0 ? Held(recorder) : "wchan " + held);
            names.push_back(recorder.Name);
        }
        ExpectWholeList(Server);
        std::set<std::string> listed = Listed(Server);
        int recorded = 0;
        std::string others;
        for (const Recorder& recorder : recorders) {
            if (recorder.Status == 0) {
                ++recorded;
                EXPECT_TRUE(listed.count(recorder.Name))
                    << recorder.Name << " ended 0 and is not listed" << OutputsOf(names);
                continue;
            }
            std::string output = ReadBytes(OutputDirectory() + "/" + recorder.Name + ".out");
            EXPECT_TRUE(output.find("Runtime error") != std::string::npos ||
                        output.find(" Error ") != std::string::npos ||
                        output.find("busy") != std::string::npos ||
                        output.find("Cannot open config file") != std::string::npos)
                << recorder.Name << " ended " << recorder.Status << " without a report: " << output;
            others += " " + recorder.Name + " ended " + std::to_string(recorder.Status) + ";";
        }
        std::printf("%s: %d of %zu recorded;%s\n", TestName().c_str(), recorded, recorders.size(),
                    others.c_str());
    }

    const std::string volume = Environment("LASTCALLERS_VOLUME");
    const std::string netns = Environment("LASTCALLERS_NETNS");
};

// Twelve recorders at once through the three clients; the brick killed
// among them and started again a second later.
TEST_F(VolumeFaults, BrickRestartDuringAWaveLosesNoCaller) {
    std::vector<Recorder> wave;
    for (int i = 1; i <= 12; ++i) {
        wave.push_back(StartRecorder(i % Clients, Numbered("WAVE", i)));
    }
    SleepMicroseconds(150000);
    RestartBrick(1000000);
    ExpectNoCallerLost(wave);
}

// A recorder paused after it read the list (at its first directory search,
// for temporary files left behind) while the brick restarts: the server forgets its lock,
// and recorders through the other clients take LAST.LCK and record. Once
// resumed it must not put its list, made from the old one, over theirs.
TEST_F(VolumeFaults, BrickRestartDuringAPausedRewriteLosesNoCaller) {
    std::vector<Recorder> recorders = {StartPaused(0, "PAUSED", "getdents64", 1)};
    if (!recorders[0].Stopped) {
        GTEST_SKIP() << "the paused recorder was not seen stopped (see the output above)";
    }
    RestartBrick(1000000);
    for (int i = 1; i <= 3; ++i) {
        recorders.push_back(StartRecorder(1 + i % 2, Numbered("AFTER", i)));
    }
    for (size_t i = 1; i < recorders.size(); ++i) {
        std::string held;
        EXPECT_EQ(WaitForRecorder(recorders[i].Pid, held), 0) << OutputsOf({recorders[i].Name});
        recorders[i].Pid = -1;
    }
    recorders.resize(1);
    Resume(recorders[0]);
    ExpectNoCallerLost(recorders);
    std::set<std::string> listed = Listed(Server);
    for (const char* name : {"AFTER1", "AFTER2", "AFTER3"}) {
        EXPECT_TRUE(listed.count(name)) << name << " ended 0 and is not listed";
    }
}

// Client C's process killed while its recorder holds each lock: the server
// lets the lock go with the connection, and recorders through the other
// clients record within their waits.
TEST_F(VolumeFaults, ClientKilledWhileItsRecorderHoldsALockHoldsNoOneOff) {
    struct HeldLock {
        const char* Lock;
        // The first call of it (on Path, when given) comes while the lock is
        // held: the lock's own fcntl, or the fchmod of the temporary file.
        const char* Syscall;
        const char* Path;
    };
    const HeldLock cases[] = {{"USER.SL2's header lock", "fcntl", "DATA/USER.SL2"},
                              {"LAST.LCK", "fchmod", ""}};
    for (const HeldLock& held : cases) {
        SCOPED_TRACE(held.Lock);
        std::string tag = held.Syscall;
        std::vector<Recorder> recorders = {
            StartPaused(2, "DEAD" + tag, held.Syscall, 1, held.Path)};
        if (!recorders[0].Stopped) {
            GTEST_SKIP() << "the paused recorder was not seen stopped (see the output above)";
        }
        KillClientC();
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        recorders.push_back(StartRecorder(0, "LIVEA" + tag));
        recorders.push_back(StartRecorder(1, "LIVEB" + tag));
        for (size_t i = 1; i < recorders.size(); ++i) {
            std::string waited;
            EXPECT_EQ(WaitForRecorder(recorders[i].Pid, waited), 0)
                << OutputsOf({recorders[i].Name});
            recorders[i].Pid = -1;
        }
        std::printf("%s: the others recorded after %.1f s\n", held.Lock,
                    MicrosecondsSince(start) / 1e6);
        recorders.resize(1);
        Resume(recorders[0]);
        ExpectNoCallerLost(recorders);
        std::set<std::string> listed = Listed(Server);
        EXPECT_TRUE(listed.count("LIVEA" + tag) && listed.count("LIVEB" + tag));
        MountClientCAgain();
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Client C cut off from the network while its recorder holds LAST.LCK: the
// server lets the lock go once the connection is given up, within the other
// clients' recorders' wait, and the cut-off recorder ends within its bound.
TEST_F(VolumeFaults, ClientCutOffWhileItsRecorderHoldsLastLckHoldsNoOneOff) {
    if (netns.empty()) {
        GTEST_SKIP() << "client C is not in a network namespace of its own: "
                     << Environment("LASTCALLERS_NO_NETNS");
    }
    if (defaultOptions) {
        GTEST_SKIP() << "under GlusterFS's default timeouts the server keeps a cut-off "
                        "client's lock for about 42 s, beyond the wait for LAST.LCK";
    }
    Recorder cutOff = StartPaused(2, "CUTOFF", "fchmod", 1);
    if (!cutOff.Stopped) {
        GTEST_SKIP() << "the paused recorder was not seen stopped (see the output above)";
    }
    CutOffClientC(true);
    Resume(cutOff);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::vector<Recorder> recorders = {StartRecorder(0, "REACHA"), StartRecorder(1, "REACHB")};
    for (Recorder& recorder : recorders) {
        std::string held;
        EXPECT_EQ(WaitForRecorder(recorder.Pid, held), 0) << OutputsOf({recorder.Name});
        recorder.Pid = -1;
    }
    long others = MicrosecondsSince(start);
    recorders = {cutOff};
    ExpectNoCallerLost(recorders);
    std::printf("the others recorded after %.1f s, the cut-off recorder ended %d after %.1f s\n",
                others / 1e6, recorders[0].Status, MicrosecondsSince(start) / 1e6);
    std::set<std::string> listed = Listed(Server);
    EXPECT_TRUE(listed.count("REACHA") && listed.count("REACHB"));
    CutOffClientC(false);
    WaitForClient(2);
}

// Under a ping timeout longer than the recorder's bound of a file call (30
// s beyond its own wait), a cut-off client keeps the request longer than
// that; the recorder gives the call up at its bound with "Runtime error
// 031" on the screen, wherever the call comes: in the middle of its
// rewrite, or at the sync of the list's directory just after LAST.LCK is
// let go, when the list already holds its caller. The kernel lets the
// process go only once the client answers the request, which it has taken:
// even SIGKILL does not end it.
TEST_F(VolumeFaults, ClientCutOffUnderALongPingTimeoutReportsWithinTheBoundOfACall) {
    if (netns.empty()) {
        GTEST_SKIP() << "client C is not in a network namespace of its own: "
                     << Environment("LASTCALLERS_NO_NETNS");
    }
    struct CutCall {
        const char* Name;
        // Paused as the first call of it (on Path, when given) returns; the
        // next call that reaches the volume is the one left unanswered.
        const char* Syscall;
        const char* Path;
        bool Listed; // the list holds the caller before that call
    };
    // The directory's sync first: it holds no lock that a cut-off client
    // could leave on the server for the next case.
    const CutCall cases[] = {{"UNSYNCED", "close", "LAST.LCK", true},
                             {"UNANSWERED", "fchmod", "", false}};
    std::string set = "gluster --mode=script volume set " + volume + " network.ping-timeout ";
    ASSERT_EQ(Shell(set + "36 >/dev/null"), 0);
    SleepMicroseconds(2000000); // the clients take the new graph
    WaitForClient(2);
    bool shown = true;
    for (const CutCall& call : cases) {
        SCOPED_TRACE(call.Name);
        std::string path = *call.Path == '\0' ? "" : bbs[2] + "/" + call.Path;
        Recorder cutOff = StartPaused(2, call.Name, call.Syscall, 1, path, true);
        if (!cutOff.Stopped) {
            shown = false;
            break;
        }
        CutOffClientC(true);
        Resume(cutOff);
        std::vector<Recorder> recorders = {cutOff};
        ExpectNoCallerLost(recorders);
        EXPECT_EQ(recorders[0].Status, 31);
        std::string output = OutputDirectory() + "/" + call.Name + ".out";
        EXPECT_NE(ReadBytes(output).find("Runtime error 031"), std::string::npos);
        if (call.Listed) {
            EXPECT_TRUE(Listed(Server).count(call.Name)) << call.Name << " is not listed";
        }
        // From the SIGCONT to the report's write, in the trace's times of day.
        std::string trace = ReadBytes(TracePath(call.Name));
        auto secondsAt = [&trace](const std::string& what) {
            size_t at = trace.find(what);
            size_t line = at == std::string::npos ? 0 : trace.rfind('\n', at) + 1;
            size_t time = trace.find(' ', line) + 1;
            int hours = 0, minutes = 0;
            double seconds = 0;
            std::sscanf(trace.c_str() + time, "%d:%d:%lf", &hours, &minutes, &seconds);
            return at == std::string::npos ? -1.0 : hours * 3600 + minutes * 60 + seconds;
        };
        double resumed = secondsAt("SIGCONT"), reported = secondsAt("Runtime er");
        std::printf("%s: the report came %.1f s after the resume\n", call.Name, reported - resumed);
        EXPECT_GT(resumed, 0);
        EXPECT_GT(reported, resumed + FileCallBoundSeconds - 1);
        EXPECT_LT(reported, resumed + FileCallBoundSeconds + 3);
        CutOffClientC(false);
        WaitForClient(2);
        if (HasFatalFailure()) {
            break;
        }
    }
    EXPECT_EQ(Shell(set + "10 >/dev/null"), 0);
    SleepMicroseconds(2000000);
    WaitForClient(2);
    if (!shown) {
        GTEST_SKIP() << "a paused recorder was not seen stopped (see the output above)";
    }
}

// The brick's file system filled up through client A: recorders through
// every client end with their report (or record), and the list stays whole.
TEST_F(VolumeFaults, FullBrickLeavesTheListWholeAndEveryRecorderReports) {
    if (Environment("LASTCALLERS_BRICK_BYTES").empty()) {
        GTEST_SKIP() << "the brick is not a small file system of its own";
    }
    std::string filler = mount[0] + "/FILLER";
    int descriptor = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_NE(descriptor, -1);
    std::string block(1 << 20, 'F');
    while (write(descriptor, block.data(), block.size()) > 0) {
    }
    int full = errno;
    close(descriptor);
    ASSERT_EQ(full, ENOSPC) << std::strerror(full);
    std::vector<Recorder> recorders;
    for (int client = 0; client < Clients; ++client) {
        recorders.push_back(StartRecorder(client, Numbered("FULL", client)));
    }
    ExpectNoCallerLost(recorders);
    unlink(filler.c_str());
}

} // namespace
