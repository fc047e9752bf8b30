// The built recorder run as the BBS runs it, on a sample BBS in a temporary
// directory, with the caller gone (input at its end) so that every wait for
// a key ends at once: exit statuses, LAST.DAT's bytes and the messages.
#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sample_bbs.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string CallerLine(const std::string& name, const std::string& city, const std::string& logon,
                       const std::string& speed) {
    return ListedCallerLine(name, city, logon, speed);
}

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

class RecorderRun : public SampleBbsTest {
  protected:
    ProgramRun Record(const std::vector<std::string>& parameters) {
        std::vector<std::string> argv{BuiltProgram("recorder")};
        argv.insert(argv.end(), parameters.begin(), parameters.end());
        return RunProgram(argv, bbs);
    }
    std::string List() { return ReadBytes(bbs + "/LAST.DAT"); }
};

const std::string CreatedList = "      \r\n";
const std::string NineEmptyLines = Repeat("\r\n", 9);

TEST_F(RecorderRun, RecordsTheCallerWithTheCityOfTheCurrentUserRecord) {
    MakeBbs({"--user-record", "2"});
    ProgramRun run = Record({"JANE_DOE", "12:34", "33600", "10", "100"});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(List(),
              NineEmptyLines + CallerLine("JANE_DOE", "Portland, OR", "12:34", "33600") + "\r\n");
    EXPECT_TRUE(TerminalShows(run.Output, "Please wait a sec..."));
}

TEST_F(RecorderRun, LevelsDecideWhetherTheCallerIsRecorded) {
    struct LevelCase {
        std::vector<std::string> parameters;
        bool recorded;
    };
    const LevelCase cases[] = {
        {{}, false}, // both levels 0
        {{"A", "1", "2", "50", "50"}, false},
        {{"A", "1", "2", "49", "50"}, true},
        {{"A", "1", "2", "abc", "5"}, true}, // letters read as 0
        {{"A", "1", "2", "12a", "5"}, true},
        {{"A", "1", "2", "$1F", "31"}, false},
        {{"A", "1", "2", "40000", "0"}, true},       // -25536 in 16 bits
        {{"JOHN", "DOE", "1", "2400", "10"}, false}, // a name in two words moves the levels
    };
    for (const LevelCase& c : cases) {
        RemoveTree(bbs);
        MakeBbs();
        ProgramRun run = Record(c.parameters);
        EXPECT_EQ(run.Status, 0) << run.Output;
        std::string list = List();
        if (c.recorded) {
            EXPECT_EQ(list.substr(0, NineEmptyLines.size()), NineEmptyLines);
            EXPECT_EQ(list.size(), NineEmptyLines.size() + 72 + 2);
        } else {
            EXPECT_EQ(list, CreatedList);
        }
    }
}

TEST_F(RecorderRun, CityIsTheFirstTwentyCharactersOfCityState) {
    struct CityCase {
        const char* length;
        std::string city;
    };
    // The sample tool fills a city of 25 characters from "Springfield, IL" on.
    const CityCase cases[] = {{"25", "Springfield, ILABCDE"}, {"0", ""}};
    for (const CityCase& c : cases) {
        RemoveTree(bbs);
        MakeBbs({"--city-length", c.length});
        ASSERT_EQ(Record({"SYSOP", "08:00", "2400", "1", "2"}).Status, 0);
        std::string line = List().substr(NineEmptyLines.size());
        EXPECT_EQ(line.substr(28, 23), CallerLine("", c.city, "", "").substr(28, 23));
    }
}

TEST_F(RecorderRun, KeepsTheOlderCallersAndDropsTheOldest) {
    MakeBbs();
    for (int caller = 1; caller <= 12; ++caller) {
        ASSERT_EQ(Record({"CALLER" + std::to_string(caller), "1", "2", "0", "1"}).Status, 0);
    }
    std::string expected;
    for (int caller = 3; caller <= 12; ++caller) {
        // Lines read back lose the two columns beyond 70.
        std::string line =
            CallerLine("CALLER" + std::to_string(caller), "Springfield, IL", "1", "2");
        expected += (caller == 12 ? line : line.substr(0, 70)) + "\r\n";
    }
    EXPECT_EQ(List(), expected);
}

// As "echo DIR > LAST.CFG" writes it, and with CR LF, the list is DIR's.
TEST_F(RecorderRun, LastCfgOfAnyLineEndNamesTheList) {
    for (const char* lineEnd : {"\n", "\r\n"}) {
        RemoveTree(bbs);
        MakeBbs();
        WriteBytes(bbs + "/LAST.CFG", bbs + lineEnd);
        ProgramRun run = Record({"JANE_DOE", "12:34", "33600", "10", "100"});
        EXPECT_EQ(run.Status, 0) << run.Output;
        EXPECT_NE(List().find("JANE_DOE"), std::string::npos);
    }
}

TEST_F(RecorderRun, MissingUserFileShowsTheConfigMessageAndRecordsNothing) {
    MakeBbs({"--no-user-file"});
    ProgramRun run = Record({"A", "1", "2", "0", "1"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_TRUE(TerminalShows(run.Output, "Cannot open config file - Press <ENTER> to continue "));
    EXPECT_FALSE(FileExists(bbs + "/LAST.DAT"));
}

TEST_F(RecorderRun, FailuresOfTheHostDataEndWithTheirStatus) {
    struct FailureCase {
        std::vector<std::string> options;
        int status;
        const char* message;
    };
    const FailureCase cases[] = {
        {{"--version", "199"}, 1, ""},
        {{"--user-record", "99"}, 2, "READ Error 100 on file "},
        // Negative positions are far beyond the end, as DOS takes them
        // unsigned: the read moves nothing.
        {{"--user-record", "0"}, 2, "READ Error 100 on file "},
        {{"--node", "-1"}, 2, "READ Error 100 on file "},
    };
    for (const FailureCase& c : cases) {
        RemoveTree(bbs);
        MakeBbs(c.options);
        ProgramRun run = Record({"A", "1", "2", "0", "1"});
        EXPECT_EQ(run.Status, c.status) << run.Output;
        EXPECT_TRUE(TerminalShows(run.Output, c.message)) << run.Output;
        EXPECT_FALSE(FileExists(bbs + "/LAST.DAT"));
    }
}

// 40000 node records: the 16-bit count is negative, and the growth's first
// write would lie before the file. No record of the BBS's changes.
TEST_F(RecorderRun, ANodesFileOfMoreThan32767RecordsEndsWithTheWriteReport) {
    MakeBbs();
    std::string nodes = bbs + "/DATA/NODES.SL2";
    std::string records = ReadBytes(nodes);
    records.replace(0, 5, "NODE0");
    WriteBytes(nodes, records);
    std::filesystem::resize_file(nodes, 40000 * 128);
    std::string before = ReadBytes(nodes);
    ProgramRun run = Record({"A", "1", "2", "0", "1"});
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_TRUE(TerminalShows(run.Output, "WRITE Error 101 on file ")) << run.Output;
    EXPECT_EQ(ReadBytes(nodes), before);
    EXPECT_FALSE(FileExists(bbs + "/LAST.DAT"));
}

} // namespace
