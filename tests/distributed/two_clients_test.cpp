// Nodes on two machines that share the board's files: the built recorder run
// through two clients of one GlusterFS volume (glusterfs_volume.sh mounts
// them and names them in LASTCALLERS_CLIENT_A and LASTCALLERS_CLIENT_B).
// Recorders at once on both, recorders killed at random moments on both, and
// the user file's header lock held through one while a recorder runs through
// the other.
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
    std::string name = line.substr(std::min<size_t>(6, line.size()), 22);
    return name.substr(0, name.find(' '));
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
    // The list read through client; a last line without its CR LF is kept
    // with what it has.
    std::vector<std::string> Lines(int client) const {
        std::string list = ReadBytes(bbs[client] + "/LAST.DAT");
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
    void ExpectWholeList(int client) {
        std::vector<std::string> lines = Lines(client);
        ASSERT_EQ(lines.size(), size_t(ListLength));
        for (const std::string& line : lines) {
            ASSERT_EQ(line.rfind("      ", 0), 0u) << line;
            ASSERT_FALSE(NameOf(line).empty()) << line;
            ASSERT_EQ(line.find("(unterminated)"), std::string::npos) << line;
        }
    }
    std::set<std::string> Listed(int client) const {
        std::set<std::string> names;
        for (const std::string& line : Lines(client)) {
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
            ASSERT_EQ(WaitForProgram(Start(caller % 2, Numbered("FILL", caller))), 0);
        }
    }

    std::string bbs[2];
    std::vector<std::string> outputs;
};

// Ten recorders at once, five through each client, wave after wave: every
// one ends normally and the list is exactly the wave's callers, whichever
// client reads it.
TEST_F(TwoClients, WavesOfRecordersOnBothClientsLoseNoCaller) {
    constexpr int Waves = 10;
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
        for (pid_t recorder : recorders) {
            EXPECT_EQ(WaitForProgram(recorder), 0) << OutputsOf(names);
        }
        for (int client : {0, 1}) {
            ExpectWholeList(client);
            ASSERT_EQ(Listed(client), callers) << "through client " << client;
        }
    }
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
            int status = WaitForProgram(recorders[i]);
            if (status == 0) {
                recorded.push_back(names[i]);
            }
            EXPECT_TRUE(status == 0 || status == 255 || status > 128) << status;
        }
        finished += int(recorded.size());
        killed += AtOnce - int(recorded.size());
        int client = round % 2;
        ExpectWholeList(client);
        std::set<std::string> listed = Listed(client);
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
    EXPECT_EQ(WaitForProgram(recorder), 0) << OutputsOf({"HELD"});
    long waited = MicrosecondsSince(start);
    EXPECT_GE(waited, HoldMicroseconds);
    EXPECT_LT(waited, HoldMicroseconds + 5000000) << "the recorder went on late";
    std::vector<std::string> lines = Lines(0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("HELD"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("Springfield, IL"), std::string::npos) << lines.back();
}

} // namespace
