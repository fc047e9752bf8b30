// The built recorder under load and faults, on a sample BBS in a temporary
// directory: many recorders at once, recorders killed at random moments, a
// full disk under the list, and a second process holding the locks that a BBS
// node takes on the user file. The caller is gone (input at its end) so that
// every key wait ends at once.
#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/lock_holder.h"
#include "tests/support/run_time_error_log.h"
#include "tests/support/sample_bbs.h"
#include "tests/support/terminal_run.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <random>
#include <regex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ListLength = 10;
constexpr size_t ReadBackWidth = 70; // a line read back loses the columns beyond
constexpr int StatusBreak = 255;

void SleepMicroseconds(long microseconds) {
    timespec pause{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// prefix and n in decimal: a caller's name, a trace line.
std::string Numbered(std::string prefix, long n) {
    prefix += std::to_string(n);
    return prefix;
}

std::vector<std::string> SplitLines(const std::string& list) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(list.substr(start)); // unterminated: never in a whole list
            break;
        }
        lines.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The caller's name as the list shows it (column 7 on, up to the padding).
std::string NameOf(const std::string& line) {
    std::string name = ListedField(line, NameField);
    return name.substr(0, name.find(' '));
}

// The list a recording turns `before` (a whole list of ten) into.
std::string AfterRecording(const std::string& before, const std::string& newLine) {
    std::vector<std::string> lines = SplitLines(before);
    std::string after;
    for (size_t i = 1; i < lines.size(); ++i) {
        after += lines[i].substr(0, ReadBackWidth) + "\r\n";
    }
    return after + newLine + "\r\n";
}

std::string CallerLine(const std::string& name, const std::string& city) {
    return ListedCallerLine(name, city, "1", "2");
}

// The parameters of one recorded caller: name, logon, speed, level 0, exempt 1.
std::vector<std::string> RecorderArgs(const std::string& name) {
    return {BuiltProgram("recorder"), name, "1", "2", "0", "1"};
}

class RecorderReliability : public SampleBbsTest {
  protected:
    void SetUp() override {
        SampleBbsTest::SetUp();
        listDirectory = bbs;
    }
    ProgramRun Record(const std::string& name) { return RunProgram(RecorderArgs(name), bbs); }
    // Fills the list with ten callers FILL1 to FILL10.
    void FillList() {
        for (int caller = 1; caller <= ListLength; ++caller) {
            ASSERT_EQ(Record(Numbered("FILL", caller)).Status, 0);
        }
    }
    std::string ListPath() const { return listDirectory + "/LAST.DAT"; }
    // A temporary file of a rewrite is left beside the list.
    bool TempLeft() const { return !ListTempFiles(listDirectory).empty(); }
    std::string List() const { return ReadBytes(ListPath()); }

    std::string listDirectory; // beside the BBS unless a test moves it
};

TEST_F(RecorderReliability, WavesOfTenAtOnceLoseNoCaller) {
    MakeBbs();
    constexpr int Waves = 20;
    for (int wave = 1; wave <= Waves; ++wave) {
        std::set<std::string> callers;
        std::vector<pid_t> recorders;
        for (int i = 1; i <= ListLength; ++i) {
            std::string name = Numbered(Numbered("W", wave) + "C", i);
            callers.insert(name);
            recorders.push_back(StartProgram(RecorderArgs(name), bbs));
        }
        for (pid_t recorder : recorders) {
            EXPECT_EQ(WaitForProgram(recorder), 0) << "wave " << wave;
        }
        std::vector<std::string> lines = SplitLines(List());
        std::set<std::string> listed;
        for (const std::string& line : lines) {
            listed.insert(NameOf(line));
        }
        ASSERT_EQ(lines.size(), size_t(ListLength)) << "wave " << wave;
        ASSERT_EQ(listed, callers) << "wave " << wave;
        EXPECT_FALSE(TempLeft());
    }
}

// Every recorder is sent one signal at a random moment of its run. Whatever
// the moment, LAST.DAT is the list before the run or the list with this
// caller added; a handled signal never leaves a temporary file behind, and a
// stale one that SIGKILL left is erased by the next recorder that rewrites.
TEST_F(RecorderReliability, RecordersKilledAtRandomMomentsLeaveAWholeList) {
    MakeBbs();
    FillList();

    // How long an undisturbed run takes here, to spread the signals over it.
    std::vector<long> runMicroseconds;
    for (int i = 0; i < 9; ++i) {
        timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        ASSERT_EQ(Record(Numbered("TIMING", i)).Status, 0);
        clock_gettime(CLOCK_MONOTONIC, &end);
        runMicroseconds.push_back((end.tv_sec - start.tv_sec) * 1000000 +
                                  (end.tv_nsec - start.tv_nsec) / 1000);
    }
    std::sort(runMicroseconds.begin(), runMicroseconds.end());
    long spread = runMicroseconds[runMicroseconds.size() / 2] * 3 / 2;

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(Numbered("seed ", seed));
    std::mt19937 random(seed);
    const int signals[] = {SIGKILL, SIGHUP, SIGINT};
    int completed = 0, interrupted = 0, staleTempLeft = 0;
    for (int run = 1; run <= 500; ++run) {
        int signal = signals[random() % 3];
        long delay = long(random() % (spread + 1));
        std::string name = Numbered("K", run);
        std::string before = List();
        bool tempBefore = TempLeft();

        pid_t recorder = StartProgram(RecorderArgs(name), bbs);
        SleepMicroseconds(delay);
        kill(recorder, signal);
        int status = WaitForProgram(recorder);

        SCOPED_TRACE(Numbered(
            Numbered(Numbered("run ", run) + ", signal " + strsignal(signal) + " after ", delay) +
                " us, status ",
            status));
        std::string after = List();
        std::string recorded = AfterRecording(before, CallerLine(name, "Springfield, IL"));
        ASSERT_TRUE(after == before || after == recorded) << after;
        bool tempAfter = TempLeft();
        if (status == 0) {
            ++completed;
            ASSERT_EQ(after, recorded);
            ASSERT_FALSE(tempAfter);
        } else {
            ++interrupted;
            ASSERT_EQ(status == StatusBreak || status == 128 + signal, true);
        }
        if (signal != SIGKILL && !tempBefore) {
            ASSERT_FALSE(tempAfter);
        }
        staleTempLeft += !tempBefore && tempAfter;
    }
    std::printf("500 signalled runs: %d finished first, %d interrupted, %d left a temporary file\n",
                completed, interrupted, staleTempLeft);
    EXPECT_GT(interrupted, 0);

    std::string before = List();
    ProgramRun last = Record("LAST");
    EXPECT_EQ(last.Status, 0) << last.Output;
    EXPECT_EQ(List(), AfterRecording(before, CallerLine("LAST", "Springfield, IL")));
    EXPECT_FALSE(TempLeft());
}

// The list lives on a small tmpfs that is full. Mounting needs root and a
// private mount namespace; this process takes one of its own for it.
TEST_F(RecorderReliability, FullDiskLeavesTheOldListAndEndsWithError101) {
    if (std::string why = TakePrivateMountNamespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    listDirectory = directory + "/small";
    ASSERT_EQ(mkdir(listDirectory.c_str(), 0755), 0);
    ASSERT_TRUE(MountSmallTmpfs(listDirectory)) << std::strerror(errno);
    MakeBbs({"--last-cfg", listDirectory});
    FillList();

    std::string fillerPath = listDirectory + "/filler";
    ASSERT_TRUE(FillFileSystem(fillerPath));

    std::string before = List();
    TerminalRun full = RunOnTerminal(RecorderArgs("FULL"), bbs, KeysTyped("\r"));
    EXPECT_EQ(full.Status, 101);
    EXPECT_TRUE(TerminalShows(full.Output, "Runtime error 101 at ")) << full.Output;
    // The log says why: the write of the new list found no room.
    EXPECT_TRUE(std::regex_match(
        full.Log, RunTimeErrorLogLine("recorder", 101, "writing",
                                      RegexLiteral(listDirectory) + "/LAST[0-9_]+\\.TMP",
                                      "No space left on device")))
        << full.Log;
    EXPECT_EQ(List(), before);
    EXPECT_FALSE(TempLeft());

    unlink(fillerPath.c_str());
    EXPECT_EQ(Record("ROOM").Status, 0);
    EXPECT_EQ(List(), AfterRecording(before, CallerLine("ROOM", "Springfield, IL")));
    umount2(listDirectory.c_str(), MNT_DETACH);
}

// The file size limit (ulimit -f) of a BBS that starts its doors with one:
// no room for a byte, or for 100 of the new list's bytes.
void LimitFileSizeToNothing() {
    rlimit none = {0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
}

void LimitFileSizeTo100Bytes() {
    rlimit small = {100, 100};
    setrlimit(RLIMIT_FSIZE, &small);
}

TEST_F(RecorderReliability, FileSizeLimitLeavesTheOldListAndEndsWithError101) {
    MakeBbs();
    FillList();
    std::string before = List();
    for (void (*limit)() : {LimitFileSizeToNothing, LimitFileSizeTo100Bytes}) {
        ProgramRun limited = RunProgramThroughPipe(RecorderArgs("LIMITED"), bbs, limit);
        EXPECT_EQ(limited.Status, 101) << limited.Output;
        EXPECT_TRUE(TerminalShows(limited.Output, "Runtime error 101 at ")) << limited.Output;
        EXPECT_EQ(List(), before);
        EXPECT_FALSE(TempLeft());
    }
}

// No inode left for the temporary file: DOS's answer to a create that finds
// no room is 5 (access denied), which the screen keeps; the log names the
// system's reason, so that no sysop looks at the permissions for it.
TEST_F(RecorderReliability, FullInodeTableEndsWithError5AndTheLogSaysWhy) {
    if (std::string why = TakePrivateMountNamespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    listDirectory = directory + "/small";
    ASSERT_EQ(mkdir(listDirectory.c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", listDirectory.c_str(), "tmpfs", 0, "size=1m,nr_inodes=16"), 0)
        << std::strerror(errno);
    MakeBbs({"--last-cfg", listDirectory});
    FillList();
    ASSERT_TRUE(FillInodeTable(listDirectory));

    std::string before = List();
    TerminalRun full = RunOnTerminal(RecorderArgs("FULL"), bbs, KeysTyped("\r"));
    EXPECT_EQ(full.Status, 5);
    EXPECT_TRUE(TerminalShows(full.Output, "Runtime error 005 at ")) << full.Output;
    EXPECT_TRUE(std::regex_match(
        full.Log, RunTimeErrorLogLine("recorder", 5, "creating",
                                      RegexLiteral(listDirectory) + "/LAST[0-9_]+\\.TMP",
                                      "No space left on device")))
        << full.Log;
    EXPECT_EQ(List(), before);
    EXPECT_FALSE(TempLeft());
    umount2(listDirectory.c_str(), MNT_DETACH);
}

bool StraceWorks() {
    return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

int CountLinesWith(const std::string& path, const std::string& first, const std::string& second) {
    std::ifstream trace(path);
    int count = 0;
    for (std::string line; std::getline(trace, line);) {
        count += line.find(first) != std::string::npos && line.find(second) != std::string::npos;
    }
    return count;
}

class HeldUserFileLocks : public RecorderReliability {
  protected:
    std::string UserFile() const { return bbs + "/DATA/USER.SL2"; }
    // The name the recorder gives USER.SL2 in its reports: the data
    // directory as CONFIG.SL2 stores it, then the file name.
    std::string UserFileName() const { return bbs + "/DATA\\USER.SL2"; }
};

// Header lock of the user file: bytes 0-11. The current caller's record
// (record 1 of 256 bytes at data offset 12): bytes 12-267.
constexpr off_t HeaderOffset = 0, HeaderLength = 12;
constexpr off_t RecordOffset = 12, RecordLength = 256;

// Timer method 3 makes every retry wait end at once, so the whole bounded
// wait of a lock held for good costs nothing here; the attempts are counted
// in a system call trace when strace can run.
TEST_F(HeldUserFileLocks, LocksHeldForGoodEndTheWaitsAsTheirCountsSay) {
    struct HeldCase {
        const char* what;
        off_t offset, length;
        int status;
        const char* report; // on the final screen, "" for none
        bool recorded;      // the caller, with an empty city
        const char* attemptCall;
        const char* attemptRefused;
        int attempts;
    };
    const HeldCase cases[] = {
        // The header is not read; the program goes on with record size 0,
        // which reads nothing, and records the caller without a city.
        {"header", HeaderOffset, HeaderLength, 0, "", true, "F_OFD_SETLK", "EAGAIN", 46},
        {"record", RecordOffset, RecordLength, 2, "READ Error 33 on file ", false, "F_OFD_GETLK",
         "l_type=F_WRLCK", 121},
    };
    const bool traced = StraceWorks();
    if (!traced) {
        std::printf("strace cannot run here: the attempts are not counted\n");
    }
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(bbs);
        MakeBbs({"--timer", "3"});
        ClassicLockHolder holder(UserFile(), c.offset, c.length);
        std::string tracePath = directory + "/trace";
        std::vector<std::string> args = RecorderArgs("HELD");
        if (traced) {
            args.insert(args.begin(),
                        {"/usr/bin/env", "strace", "-f", "-o", tracePath, "-e", "trace=fcntl"});
        }
        ProgramRun run = RunProgram(args, bbs);
        EXPECT_EQ(run.Status, c.status) << run.Output;
        if (*c.report) {
            EXPECT_TRUE(TerminalShows(run.Output, c.report + UserFileName())) << run.Output;
        }
        if (c.recorded) {
            EXPECT_EQ(SplitLines(List()).back(), CallerLine("HELD", ""));
        } else {
            EXPECT_FALSE(FileExists(ListPath()));
        }
        if (traced) {
            EXPECT_EQ(CountLinesWith(tracePath, c.attemptCall, c.attemptRefused), c.attempts);
        }
    }
}

// The system refuses every blocking lock request with ENOLCK (no lock
// records left), as a seccomp filter of the recorder's makes it: a failure
// of file sharing that ends the recorder at its first wait with "SHARE
// buffer overflow" and status 2, however long the other node holds on.
void RefuseBlockingLockRequests() {
    constexpr uint32_t ArgumentOffset = offsetof(seccomp_data, args);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset + sizeof(uint64_t)), // the command
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLKW, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        _exit(125);
    }
}

TEST_F(HeldUserFileLocks, ALockRequestRefusedInTheWaitEndsWithTheSharingReport) {
    MakeBbs();
    ClassicLockHolder holder(UserFile(), HeaderOffset, HeaderLength);
    ProgramRun run = RunProgram(RecorderArgs("REFUSED"), bbs, RefuseBlockingLockRequests);
    ASSERT_NE(run.Status, 125) << "no seccomp filter here";
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_TRUE(TerminalShows(run.Output, "SHARE buffer overflow")) << run.Output;
    EXPECT_FALSE(TerminalShows(run.Output, "LOCK Error")) << run.Output;
    EXPECT_FALSE(FileExists(ListPath()));
}

// With the real clock the recorder waits half a second between attempts; the
// other node lets go after about a second and the recorder then goes on as if
// nothing had been held.
TEST_F(HeldUserFileLocks, LockReleasedDuringTheWaitLetsTheRecorderGoOn) {
    struct ReleasedCase {
        const char* what;
        off_t offset, length;
    };
    const ReleasedCase cases[] = {{"header", HeaderOffset, HeaderLength},
                                  {"record", RecordOffset, RecordLength}};
    for (const ReleasedCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(bbs);
        MakeBbs();
        ClassicLockHolder holder(UserFile(), c.offset, c.length);
        std::string outputPath = directory + "/output";
        pid_t recorder = StartProgram(RecorderArgs("WAITED"), bbs, outputPath);
        SleepMicroseconds(1000000);
        holder.LetGo();
        EXPECT_EQ(WaitForProgram(recorder), 0);
        std::string output = ReadBytes(outputPath);
        EXPECT_FALSE(TerminalShows(output, "Error")) << output;
        EXPECT_EQ(SplitLines(List()).back(), CallerLine("WAITED", "Springfield, IL"));
    }
}

// A lock held for a moment is waited for in the system: each header lock
// attempt waits in one blocking request bounded by its timer, the LAST.DAT
// lock wait in one request bounded by one timer, and neither wakes while the
// holder keeps the lock. Counted in a system call trace.
TEST_F(HeldUserFileLocks, HeldLocksAreWaitedForWithoutWakeUps) {
    if (!StraceWorks()) {
        GTEST_SKIP() << "strace cannot run here";
    }
    struct HeldCase {
        const char* what;
        const char* path; // under the BBS directory
        off_t offset, length;
        int mostBlockingRequests;
    };
    // Held for a second: about two 9-tick attempts of the header lock; one
    // request (and a second after a stray signal) for LAST.DAT.
    const HeldCase cases[] = {
        {"header", "/DATA/USER.SL2", HeaderOffset, HeaderLength, 4},
        {"LAST.DAT", "/LAST.LCK", 0, 1, 2},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(bbs);
        MakeBbs();
        WriteBytes(bbs + "/LAST.LCK", ""); // taken over as it is
        ClassicLockHolder holder(bbs + c.path, c.offset, c.length);
        std::string tracePath = directory + "/trace";
        std::vector<std::string> args = RecorderArgs("WAITED");
        args.insert(args.begin(),
                    {"/usr/bin/env", "strace", "-o", tracePath, "-e", "trace=fcntl,poll"});
        pid_t recorder = StartProgram(args, bbs);
        SleepMicroseconds(1000000);
        holder.LetGo();
        EXPECT_EQ(WaitForProgram(recorder), 0);
        int blocking = CountLinesWith(tracePath, "F_OFD_SETLKW", "");
        EXPECT_GE(blocking, 1);
        EXPECT_LE(blocking, c.mostBlockingRequests);
        EXPECT_EQ(SplitLines(List()).back(), CallerLine("WAITED", "Springfield, IL"));
    }
}

} // namespace
