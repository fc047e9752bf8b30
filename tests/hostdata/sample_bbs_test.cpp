// The BBS that make_sample_bbs writes, read back through the host-data module
// as the recorder reads it.
#include "tests/hostdata/host_data_fixture.h"

#include "tasking/delay.h"

#include <sys/wait.h>

namespace {

// The shell gets the arguments unquoted, so it splits them at blanks and takes away one level of
// backslashes. The result is the command's exit code, or -1 when the shell did not exit normally.
int RunSampleTool(const std::string& arguments) {
    std::string command = BuiltProgram("make_sample_bbs") + " " + arguments + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CityState is a length byte followed by its text, so length 0 gives an empty string.
std::string CityOf(const uint8_t* userRecord) {
    return std::string(reinterpret_cast<const char*>(userRecord + CityStateOffset + 1),
                       userRecord[CityStateOffset]);
}

class SampleBbsTest : public HostDataTest {};

TEST_F(SampleBbsTest, WritesABbsThatLoadsWithItsSettingsAndCities) {
    struct {
        const char* Options;
        int16_t Node;
        int16_t Nodes;
        uint8_t Timer;
        // What --city-length makes of the name: "Portland, OR" has 12 characters, so 30 adds the
        // 18 letters A to R, and 0 leaves nothing.
        std::string City;
    } const cases[] = {
        {"", 1, 2, 0, "Springfield, IL"},
        {"--node 3 --nodes 4 --timer 2 --user-record 6", 3, 4, 2, "Minneapolis-Saint Paul, MN"},
        {"--user-record 2 --city-length 0", 1, 2, 0, ""},
        {"--user-record 2 --city-length 30", 1, 2, 0, "Portland, ORABCDEFGHIJKLMNOPQR"},
        {"--user-record 3 --record-size 400 --data-offset 100", 1, 2, 0, "Rochester, NY"},
        {"--record-size 60", 1, 2, 0, ""}, // the record ends before CityState
        {"--nodes 1 --node-records 0 --version 250", 1, 1, 0, "Springfield, IL"},
        {"--relative --user-record 5", 1, 2, 0, "Vancouver, BC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options);
        std::string bbs = Root + "/bbs";
        RemoveTree(bbs);
        ASSERT_EQ(RunSampleTool(bbs + " " + c.Options), 0);
        bool relative = std::string(c.Options).find("--relative") != std::string::npos;
        // Relative directories resolve against the BBS's directory only.
        std::filesystem::current_path(relative ? bbs : Cwd);
        setenv("DUZEV", bbs.c_str(), 1);
        InitHostData();

        ASSERT_TRUE(OpenHostData(HostFileBit(HostConfig) | HostFileBit(HostNodes)));
        EXPECT_EQ(HostData.NodeNumber, c.Node);
        EXPECT_EQ(HostData.NodeCount, c.Nodes);
        EXPECT_EQ(RegionLock.MultiNode, c.Nodes > 1);
        EXPECT_EQ(TimerMethod, TimerMethodKind(c.Timer));
        // NODES.SL2 holds one record more than there are nodes: 3 for the default of 2 nodes, 2
        // with --nodes 1.
        EXPECT_EQ(std::filesystem::file_size(bbs + "/DATA/NODES.SL2"),
                  size_t(c.Nodes + 1) * NodeRecordSize);
        ASSERT_TRUE(OpenUserFile());
        // A record shorter than this buffer leaves the rest of it zero. With --record-size 60 the
        // length byte of CityState is therefore 0, and the city reads as empty.
        uint8_t userRecord[256];
        ReadUserRecord(userRecord, sizeof userRecord, ConfigCurrentUserRecord());
        EXPECT_EQ(CityOf(userRecord), c.City);

        Bytes lastCfg = ReadBytes(bbs + "/LAST.CFG");
        EXPECT_EQ(std::string(lastCfg.begin(), lastCfg.end()),
                  (relative ? std::string(".") : bbs) + "\r\n");
        CloseUserFile();
        CloseHostData();
    }
}

TEST_F(SampleBbsTest, LeavesOutWhatItIsToldTo) {
    std::string bbs = Root + "/bbs";
    // Four backslashes here are two in the string and one after the shell, which is what LAST.CFG
    // must then hold.
    ASSERT_EQ(RunSampleTool(bbs + " --no-user-file --no-nodes-file --last-cfg C:\\\\LIST"), 0);
    EXPECT_FALSE(std::filesystem::exists(bbs + "/DATA/USER.SL2"));
    EXPECT_FALSE(std::filesystem::exists(bbs + "/DATA/NODES.SL2"));
    Bytes lastCfg = ReadBytes(bbs + "/LAST.CFG");
    EXPECT_EQ(std::string(lastCfg.begin(), lastCfg.end()), "C:\\LIST\r\n");

    ASSERT_EQ(RunSampleTool(bbs + " --no-last-cfg --config-size 6859"), 0);
    EXPECT_EQ(std::filesystem::file_size(bbs + "/CONFIG.SL2"), 6859u);
    EXPECT_TRUE(std::filesystem::exists(bbs + "/DATA/USER.SL2"));
}

TEST_F(SampleBbsTest, RefusesWrongCommandLines) {
    // Exit code 2 covers a missing or second directory, a missing or non-numeric value and an
    // unknown option. 32768 is one more than an int16_t holds, 256 one more than a byte.
    for (const char* arguments : {"", "a b", "a --node", "a --node x", "a --node 32768",
                                  "a --timer 256", "a --data-offset 11", "a --what"}) {
        EXPECT_EQ(RunSampleTool(arguments), 2) << arguments;
    }
    // A data directory beyond the 45 characters that CONFIG.SL2 holds.
    std::string tooLong = Root + "/" + std::string(45, 'x');
    // The 45 letters alone reach the limit, so the path is too long whatever Root is. The command
    // line itself is well formed, hence 1 and not 2.
    EXPECT_EQ(RunSampleTool(tooLong), 1);
    EXPECT_FALSE(std::filesystem::exists(tooLong)) << "nothing is written";
    EXPECT_EQ(RunSampleTool(tooLong + " --relative"), 0);
}

} // namespace
