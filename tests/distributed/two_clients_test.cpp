// Nodes on two machines that share the board's files: the built recorder run
// through two clients of one GlusterFS volume (glusterfs_volume.sh mounts
// them and names them in LASTCALLERS_CLIENT_A and LASTCALLERS_CLIENT_B).
// Recorders at once on both, recorders killed at random moments on both, and
// the user file's header lock held through one while a recorder runs through
// the other.
#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ListLength = 10;

void SleepMicroseconds(long microseconds) {
    timespec pause{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

long MicrosecondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
}

std::string Numbered(std::string prefix, long n) {
    return prefix + std::to_string(n);
}

// The caller's name as the list shows it (column 7 on, up to the padding).
std::string NameOf(const std::string& line) {
    std::string name = ListedField(line, NameField);
    return name.substr(0, name.find(' '));
}

// A recorder ends within its bounded waits (about 23 seconds for LAST.DAT,
// as long again for the user file); one still running after this long is
// held by the file system.
constexpr int RecorderEndSeconds = 90;

std::string KernelWaitOf(pid_t pid) {
    std::string where = ReadBytes("/proc/" + std::to_string(pid) + "/wchan");
    return where + "\n" + ReadBytes("/proc/" + std::to_string(pid) + "/stack");
}

// The recorder's exit status, or -1 with where in the kernel it sits when
// it has not ended within RecorderEndSeconds.
int WaitForRecorder(pid_t recorder, std::string& held) {
    for (int waited = 0; waited < RecorderEndSeconds * 100; ++waited) {
        int status = 0;
        if (waitpid(recorder, &status, WNOHANG) == recorder) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        SleepMicroseconds(10000);
    }
    held = KernelWaitOf(recorder);
    return -1;
}

std::vector<std::string> RecorderArgs(const std::string& name) {
    return {BuiltProgram("recorder"), name, "1", "2", "0", "1"};
}

class TwoClients : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* a = std::getenv("LASTCALLERS_CLIENT_A");
        const char* b = std::getenv("LASTCALLERS_CLIENT_B");
        if (a == nullptr || b == nullptr) {
            GTEST_SKIP() << "no GlusterFS clients named (run through glusterfs_volume.sh)";
        }
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        bbs[0] = std::string(a) + "/" + name;
        bbs[1] = std::string(b) + "/" + name;
        ProgramRun made =
            RunProgram({BuiltProgram("make_sample_bbs"), bbs[0], "--relative", "--nodes", "8"}, a);
        ASSERT_EQ(made.Status, 0) << made.Output;
    }

    // Starts a recorder through client (0 or 1), its output kept for the
    // failure messages.
    pid_t Start(int client, const std::string& name) {
        outputs.push_back(bbs[client] + "/../" + name + ".out");
        return StartProgram(RecorderArgs(name), bbs[client], outputs.back());
    }
    // Where the list is looked at: through client A (0) or B (1), or on the
    // server's brick (Server; through client A when the brick is not named).
    std::string ListPath(int view) const {
        const char* brick = std::getenv("LASTCALLERS_BRICK");
        if (view == Server && brick != nullptr) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            return std::string(brick) + "/" + name + "/LAST.DAT";
        }
        return bbs[view == Server ? 0 : view] + "/LAST.DAT";
    }
    // The list read in view; a last line without its CR LF is kept with what
    // it has.
    std::vector<std::string> Lines(int view) const {
        std::string list;
        // A stale handle reads nothing; the client looks the name up again
        // once its entry has timed out.
        for (int attempt = 0; attempt < 20 && list.empty(); ++attempt) {
            if (attempt > 0) {
                SleepMicroseconds(100000);
            }
            list = ReadBytes(ListPath(view));
        }
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = std::min(list.find("\r\n", start), list.size());
            lines.push_back(list.substr(start, end - start));
            start = end + 2;
        }
        if (!list.empty() &&
            list.substr(list.size() - std::min<size_t>(2, list.size())) != "\r\n") {
            lines.back() += "(unterminated)";
        }
        return lines;
    }
    // A whole list of callers: ten lines, each ended by CR LF, each a name
    // after the six leading spaces.
    void ExpectWholeList(int view) {
        std::vector<std::string> lines = Lines(view);
        ASSERT_EQ(lines.size(), size_t(ListLength));
        for (const std::string& line : lines) {
            ASSERT_EQ(line.rfind("      ", 0), 0u) << line;
            ASSERT_FALSE(NameOf(line).empty()) << line;
            ASSERT_EQ(line.find("(unterminated)"), std::string::npos) << line;
        }
    }
    std::set<std::string> Listed(int view) const {
        std::set<std::string> names;
        for (const std::string& line : Lines(view)) {
            names.insert(NameOf(line));
        }
        return names;
    }
    std::string OutputsOf(const std::vector<std::string>& names) const {
        std::string all;
        for (const std::string& name : names) {
            all += name + ": " + ReadBytes(bbs[0] + "/../" + name + ".out") + "\n";
        }
        return all;
    }
    void FillList() {
        for (int caller = 1; caller <= ListLength; ++caller) {
            std::string held;
            ASSERT_EQ(WaitForRecorder(Start(caller % 2, Numbered("FILL", caller)), held), 0)
                << held;
        }
    }

    static constexpr int Server = 2;
    // The volume has GlusterFS's default options, not the README's: the
    // clients' caches may show an older list for a while, and a recorder
    // may give up with its report, but none may end 0 unrecorded.
    const bool defaultOptions = std::getenv("LASTCALLERS_DEFAULT_OPTIONS") != nullptr;
    std::string bbs[2];
    std::vector<std::string> outputs;
};

// Ten recorders at once, five through each client, wave after wave: every
// one ends normally and the list is exactly the wave's callers, whichever
// client reads it. (With the default options: every one that ended 0 is on
// the server's list, every other one shows its report.)
TEST_F(TwoClients, WavesOfRecordersOnBothClientsLoseNoCaller) {
    constexpr int Waves = 10;
    int recorded = 0, reported = 0;
    for (int wave = 1; wave <= Waves; ++wave) {
        SCOPED_TRACE(Numbered("wave ", wave));
        std::set<std::string> callers;
        std::vector<std::string> names;
        std::vector<pid_t> recorders;
        for (int i = 1; i <= ListLength; ++i) {
            std::string name = Numbered(Numbered("W", wave) + "C", i);
            callers.insert(name);
            names.push_back(name);
            recorders.push_back(Start(i % 2, name));
        }
        std::set<std::string> ended0;
        for (size_t i = 0; i < recorders.size(); ++i) {
            std::string held;
            int status = WaitForRecorder(recorders[i], held);
            ASSERT_NE(status, -1) << held;
            if (status == 0) {
                ended0.insert(names[i]);
            } else {
                std::string output = ReadBytes(outputs[outputs.size() - names.size() + i]);
                EXPECT_TRUE(defaultOptions) << names[i] << " ended " << status << OutputsOf(names);
                EXPECT_TRUE(output.find("Runtime error") != std::string::npos ||
                            output.find("busy") != std::string::npos)
                    << names[i] << " ended " << status << " without a report: " << output;
            }
        }
        recorded += int(ended0.size());
        reported += ListLength - int(ended0.size());
        ExpectWholeList(Server);
        std::set<std::string> listed = Listed(Server);
        for (const std::string& name : ended0) {
            ASSERT_TRUE(listed.count(name)) << name << " ended 0 and is not listed";
        }
        if (!defaultOptions) {
            for (int client : {0, 1}) {
                ExpectWholeList(client);
                ASSERT_EQ(Listed(client), callers) << "through client " << client;
            }
        }
    }
    std::printf("%d waves: %d recorded, %d reported\n", Waves, recorded, reported);
}

// Four recorders at once, two through each client, and one of them sent a
// signal at a random moment of its run. The list stays whole, and every
// recorder that ended normally has its caller in it.
TEST_F(TwoClients, RecordersKilledOnEitherClientLeaveAWholeListWithEveryFinishedCaller) {
    FillList();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(Numbered("seed ", seed));
    std::mt19937 random(seed);
    const int signals[] = {SIGKILL, SIGHUP, SIGTERM};
    constexpr int Rounds = 40, AtOnce = 4;
    int finished = 0, killed = 0;
    for (int round = 1; round <= Rounds; ++round) {
        SCOPED_TRACE(Numbered("round ", round));
        std::vector<std::string> names;
        std::vector<pid_t> recorders;
        for (int i = 0; i < AtOnce; ++i) {
            names.push_back(Numbered(Numbered("K", round) + "N", i));
            recorders.push_back(Start(i % 2, names.back()));
        }
        SleepMicroseconds(long(random() % 300000));
        kill(recorders[random() % AtOnce], signals[random() % 3]);
        std::vector<std::string> recorded;
        for (int i = 0; i < AtOnce; ++i) {
            std::string held;
            int status = WaitForRecorder(recorders[i], held);
            ASSERT_NE(status, -1) << held;
            if (status == 0) {
                recorded.push_back(names[i]);
            }
            EXPECT_TRUE(status == 0 || status == 255 || status > 128 || defaultOptions)
                << names[i] << " ended " << status << OutputsOf({names[i]});
        }
        finished += int(recorded.size());
        killed += AtOnce - int(recorded.size());
        int view = defaultOptions ? Server : round % 2;
        ExpectWholeList(view);
        std::set<std::string> listed = Listed(view);
        for (const std::string& name : recorded) {
            ASSERT_TRUE(listed.count(name)) << name << " ended 0 and is not listed";
        }
    }
    std::printf("%d rounds: %d recorders finished, %d ended by the signal\n", Rounds, finished,
                killed);
}

// A node holds the user file's header (bytes 0-11) locked through client A;
// a recorder through client B waits for it, and once it is let go reads the
// header and records the caller with the city.
TEST_F(TwoClients, HeaderLockHeldThroughOneClientHoldsARecorderOnTheOther) {
    constexpr long HoldMicroseconds = 3000000;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t recorder;
    {
        ClassicLockHolder holder(bbs[0] + "/DATA/USER.SL2", 0, 12);
        recorder = Start(1, "HELD");
        SleepMicroseconds(HoldMicroseconds);
        EXPECT_EQ(waitpid(recorder, nullptr, WNOHANG), 0) << "the recorder did not wait";
        holder.LetGo();
    }
    std::string held;
    ASSERT_EQ(WaitForRecorder(recorder, held), 0) << held << OutputsOf({"HELD"});
    long waited = MicrosecondsSince(start);
    EXPECT_GE(waited, HoldMicroseconds);
    EXPECT_LT(waited, HoldMicroseconds + 5000000) << "the recorder went on late";
    std::vector<std::string> lines = Lines(Server);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("HELD"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("Springfield, IL"), std::string::npos) << lines.back();
}

} // namespace
