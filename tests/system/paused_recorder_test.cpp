// The built recorder stopped (SIGSTOP, by strace) just after it put its new
// list on the disk and before it renamed it over LAST.DAT, while another
// process changes what the lock guards: LAST.LCK removed and another node's
// recorder recording, or LAST.DAT replaced as a recorder on another machine
// replaces it once a restarted server has forgotten the lock. Resumed, the
// recorder reads the list again and records its caller on top: no caller
// is lost.
#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::string CallerName(const std::string& bytes, size_t line) {
    size_t start = 0;
    for (size_t i = 0; i < line; ++i) {
        start = bytes.find("\r\n", start) + 2;
    }
    std::string name =
        ListedField(bytes.substr(start, bytes.find("\r\n", start) - start), NameField);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

bool Stopped(pid_t pid) {
    std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t state = stat.rfind(") ");
    return state != std::string::npos && (stat[state + 2] == 't' || stat[state + 2] == 'T');
}

// The recorder's process number, once its temporary file is written and it
// has been stopped; 0 after about five seconds. Under strace every system
// call stops the process for a moment too: the stop must last.
pid_t StoppedRecorder(const std::string& directory) {
    timespec pause{0, 10 * 1000 * 1000};
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
            std::string name = entry.path().filename().string();
            if (!name.starts_with("LAST") || !name.ends_with(".TMP") ||
                std::filesystem::file_size(entry.path(), ignored) == 0) {
                continue;
            }
            pid_t pid = pid_t(std::atol(name.substr(4).c_str()));
            timespec settle{0, 50 * 1000 * 1000};
            if (Stopped(pid) && nanosleep(&settle, nullptr) == 0 && Stopped(pid)) {
                return pid;
            }
        }
        nanosleep(&pause, nullptr);
    }
    return 0;
}

// The caller's terminal takes nothing more: standard output is a pipe that
// is full and that nobody reads.
void StallOutput() {
    int ends[2];
    if (pipe(ends) != 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        _exit(126);
    }
    static char bytes[4096];
    while (write(ends[1], bytes, sizeof bytes) > 0) {
    }
    dup2(ends[1], STDOUT_FILENO);
}

class PausedRecorder : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "strace cannot run here";
        }
        directory = MakeTempDirectory();
        bbs = directory + "/bbs";
        ASSERT_EQ(RunProgram({BuiltProgram("make_sample_bbs"), bbs}, directory).Status, 0);
        WriteBytes(bbs + "/LAST.DAT", NumberedLines(10));
    }
    void TearDown() override {
        if (!directory.empty()) {
            RemoveTree(directory);
        }
    }

    // The recorder, stopped at the first sync of a file: its temporary one.
    pid_t StartPaused(const std::string& name, void (*beforeExec)() = nullptr) {
        return StartProgram({"/usr/bin/env", "strace", "-o", "/dev/null", "-e",
                             "inject=fsync:signal=SIGSTOP:when=1", BuiltProgram("recorder"), name,
                             "1", "2", "0", "1"},
                            bbs, directory + "/first.log", beforeExec);
    }

    std::string directory;
    std::string bbs;
};

TEST_F(PausedRecorder, ALockFileRemovedWhileItIsHeldLosesNoCaller) {
    pid_t tracer = StartPaused("FIRST");
    pid_t first = StoppedRecorder(bbs);
    ASSERT_NE(first, 0);
    std::filesystem::remove(bbs + "/LAST.LCK");
    EXPECT_EQ(RunProgram({BuiltProgram("recorder"), "SECOND", "1", "2", "0", "1"}, bbs).Status, 0);
    kill(first, SIGCONT);
    EXPECT_EQ(WaitForProgram(tracer), 0);
    std::string after = ReadBytes(bbs + "/LAST.DAT");
    EXPECT_EQ(CallerName(after, 8), "SECOND");
    EXPECT_EQ(CallerName(after, 9), "FIRST");
    EXPECT_EQ(after.substr(0, 8), "line 3\r\n");
}

TEST_F(PausedRecorder, AListReplacedUnderAForgottenLockIsReadAgain) {
    pid_t tracer = StartPaused("FIRST");
    pid_t first = StoppedRecorder(bbs);
    ASSERT_NE(first, 0);
    // Another machine's recorder put its list in place.
    WriteBytes(bbs + "/OTHER.TMP", NumberedLines(9) + "      OTHER\r\n");
    std::filesystem::rename(bbs + "/OTHER.TMP", bbs + "/LAST.DAT");
    kill(first, SIGCONT);
    EXPECT_EQ(WaitForProgram(tracer), 0);
    std::string after = ReadBytes(bbs + "/LAST.DAT");
    EXPECT_EQ(CallerName(after, 8), "OTHER");
    EXPECT_EQ(CallerName(after, 9), "FIRST");
    EXPECT_EQ(after.substr(0, 8), "line 2\r\n");
}

// A recording made again (the list was replaced before the rename) shows
// the rows of the one before first; on a terminal that takes nothing more
// they wait while no lock is held, so another node records meanwhile, and
// the hang-up still ends the stalled recorder.
TEST_F(PausedRecorder, ARecordingMadeAgainOnAStalledTerminalHoldsNoLock) {
    pid_t tracer = StartPaused("FIRST", StallOutput);
    pid_t first = StoppedRecorder(bbs);
    ASSERT_NE(first, 0);
    WriteBytes(bbs + "/OTHER.TMP", NumberedLines(9) + "      OTHER\r\n");
    std::filesystem::rename(bbs + "/OTHER.TMP", bbs + "/LAST.DAT");
    kill(first, SIGCONT);
    // Until the recorder waits for the terminal: the other node comes after.
    timespec pause{0, 10 * 1000 * 1000};
    for (int look = 0;
         look < 500 &&
         ReadBytes("/proc/" + std::to_string(first) + "/wchan").find("poll") == std::string::npos;
         ++look) {
        nanosleep(&pause, nullptr);
    }
    ProgramRun second = RunProgram({BuiltProgram("recorder"), "SECOND", "1", "2", "0", "1"}, bbs);
    EXPECT_EQ(second.Status, 0) << second.Output;
    EXPECT_EQ(CallerName(ReadBytes(bbs + "/LAST.DAT"), 9), "SECOND");
    kill(first, SIGHUP);
    EXPECT_EQ(WaitForProgram(tracer), 255);
}

} // namespace
