// Nodes on two machines that share the board's files: the built recorder run
// through two clients of one GlusterFS volume (glusterfs_volume.sh mounts
// them and names them in LASTCALLERS_CLIENT_A and LASTCALLERS_CLIENT_B).
// Recorders at once on both, recorders killed at random moments on both, and
// the user file's header lock held through one while a recorder runs through
// the other.
#include "tests/distributed/volume_clients.h"
#include "tests/support/lock_holder.h"

#include <csignal>
#include <cstdio>
#include <random>

namespace {

using TwoClients = VolumeClients;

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
