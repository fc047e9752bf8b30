// The built programs in drop-file mode, in a directory without any of the
// host BBS's files: the caller each drop file gives in LAST.DAT, and the
// status and the one-line message of each fault, the list untouched.
#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/drop_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The list line of a recorded caller, its logon text as the recording's
// time in the list says it is.
std::string ListedLine(const std::string& name, const std::string& city, const std::string& speed) {
    return ListedCallerLine(name, city, "HH:MM", speed);
}

const std::string OldList = "line 1\r\nline 2\r\n";
const std::string NineEmptyLines = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

class DropFileRun : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = MakeTempDirectory();
        list = directory + "/list/LAST.DAT";
        std::filesystem::create_directory(directory + "/list");
    }
    void TearDown() override { RemoveTree(directory); }

    void Drop(const std::string& name, const std::string& bytes) {
        WriteBytes(directory + "/" + name, bytes);
    }

    // Runs the program with its options in the directory; stdout and
    // stderr go to one file, as to a BBS's terminal that is also its log.
    ProgramRun Run(const std::string& program, const std::vector<std::string>& options) {
        std::vector<std::string> argv{BuiltProgram(program)};
        argv.insert(argv.end(), options.begin(), options.end());
        return RunProgram(argv, directory);
    }

    // The last line of the list, with the logon time in it read as HH:MM.
    std::string NewestLine() {
        std::string bytes = ReadBytes(list);
        EXPECT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        bytes.resize(bytes.size() - 2);
        std::string line = bytes.substr(bytes.rfind('\n') + 1);
        if (line.size() >= 56) {
            EXPECT_TRUE(
                std::regex_match(line.substr(51, 5), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]")))
                << line;
            line.replace(51, 5, "HH:MM");
        }
        return line;
    }

    std::string directory;
    std::string list;
};

struct RecordCase {
    const char* Rule;
    const char* File;
    std::string Bytes;
    std::vector<std::string> Options;
    std::string Line;
};

TEST_F(DropFileRun, RecordsTheCallerEachKindOfDropFileNames) {
    const RecordCase cases[] = {
        {"DOOR.SYS, the full name",
         "DOOR.SYS",
         DropFileBytes(DoorSysLines()),
         {},
         ListedLine("JANE DOE", "SPRINGFIELD, IL", "38400")},
        {"DOOR.SYS, the alias",
         "door.sys",
         DropFileBytes(DoorSysLines(), "\n"),
         {"--handle"},
         ListedLine("JANEDOE", "SPRINGFIELD, IL", "38400")},
        {"DOOR.SYS, local on COM0:, the city cut to 20",
         "DOOR.SYS",
         DropFileBytes(Changed(DoorSysLines(), {{1, "COM0:"}, {11, "SAINT PETERSBURG, FLORIDA"}})),
         {},
         ListedLine("JANE DOE", "SAINT PETERSBURG, FL", "Local")},
        {"DOOR32.SYS local, the real name, no city",
         "DOOR32.SYS",
         DropFileBytes(Changed(Door32SysLines(), {{1, "0"}})),
         {"--real-name"},
         ListedLine("JOHN SMITH", "", "Local")},
        {"DOOR32.SYS local, the handle",
         "Door32.Sys",
         DropFileBytes(Changed(Door32SysLines(), {{1, "0"}}), "\n") + "\x1A",
         {},
         ListedLine("Sparky", "", "Local")},
        {"DORINFO1.DEF",
         "DORINFO1.DEF",
         DropFileBytes(DorInfoLines(), "\n"),
         {},
         ListedLine("ALICE COOPER", "DETROIT, MI", "2400")},
        {"line-cutting bytes of a name as blanks, 80h-FFh kept",
         "DOOR.SYS",
         DropFileBytes(Changed(DoorSysLines(), {{10, "J\rO\x1A"
                                                     "E \x8E\xE1\xFF"}})),
         {},
         ListedLine("J O E \x8E\xE1\xFF", "SPRINGFIELD, IL", "38400")},
        {"one below the exemption level",
         "DOOR.SYS",
         DropFileBytes(DoorSysLines()),
         {"--exempt", "31"},
         ListedLine("JANE DOE", "SPRINGFIELD, IL", "38400")},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        RemoveTree(directory + "/list");
        std::filesystem::create_directory(directory + "/list");
        Drop(c.File, c.Bytes);
        std::vector<std::string> options{"--dropfile", c.File, "--list", list};
        options.insert(options.end(), c.Options.begin(), c.Options.end());
        ProgramRun run = Run("recorder", options);
        EXPECT_EQ(run.Status, 0) << run.Output;
        EXPECT_EQ(NewestLine(), c.Line);
        EXPECT_EQ(ReadBytes(list).substr(0, 18), NineEmptyLines);
        std::filesystem::remove(directory + "/" + c.File);
    }
}

TEST_F(DropFileRun, AnExemptCallerIsShownTheListAndNotRecorded) {
    Drop("DOOR.SYS", DropFileBytes(DoorSysLines()));
    WriteBytes(list, OldList);
    ProgramRun run = Run("recorder", {"--dropfile=DOOR.SYS", "--exempt=30", "--list=" + list});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(ReadBytes(list), OldList);
    EXPECT_NE(run.Output.find("line 2"), std::string::npos);
}

TEST_F(DropFileRun, FindsTheListThroughLastCfgWithoutAnyHostBbsFile) {
    Drop("DOOR.SYS", DropFileBytes(DoorSysLines()));
    WriteBytes(directory + "/LAST.CFG", directory + "/list\r\n");
    ProgramRun run = Run("recorder", {"--dropfile", "DOOR.SYS"});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(NewestLine(), ListedLine("JANE DOE", "SPRINGFIELD, IL", "38400"));
    for (const char* name : {"CONFIG.SL2", "NODES.SL2", "USER.SL2"}) {
        EXPECT_FALSE(FileExists(directory + "/" + name)) << name;
    }
}

TEST_F(DropFileRun, TakesPathsOfAnyLength) {
    std::string deep = directory;
    for (int level = 0; level < 6; ++level) {
        deep += "/" + std::string(30, char('a' + level));
    }
    std::filesystem::create_directories(deep);
    WriteBytes(deep + "/DOOR32.SYS", DropFileBytes(Changed(Door32SysLines(), {{1, "0"}})));
    list = deep + "/LAST.DAT";
    ASSERT_GT(list.size(), 200u);
    ProgramRun run = Run("recorder", {"--dropfile", deep + "/DOOR32.SYS", "--list", list});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(NewestLine(), ListedLine("Sparky", "", "Local"));
    EXPECT_TRUE(FileExists(deep + "/LAST.LCK"));
}

TEST_F(DropFileRun, AListNamedWithoutADirectoryKeepsItsLockBesideIt) {
    Drop("DOOR.SYS", DropFileBytes(DoorSysLines()));
    ProgramRun run = Run("recorder", {"--dropfile", "DOOR.SYS", "--list", "CALLERS.DAT"});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_TRUE(FileExists(directory + "/CALLERS.DAT"));
    EXPECT_TRUE(FileExists(directory + "/LAST.LCK"));
}

struct FaultCase {
    const char* Rule;
    const char* File; // written when Bytes is not null
    const char* Bytes;
    std::vector<std::string> Options;
    std::string Message;
};

TEST_F(DropFileRun, EachFaultEndsWithOneLineAndStatusOneBeforeAnyScreen) {
    const std::string door = DropFileBytes(DoorSysLines());
    const std::string shortDoor = DropFileBytes(FirstLines(DoorSysLines(), 6));
    const std::string badLevel = DropFileBytes(Changed(DoorSysLines(), {{15, "SYSOP"}}));
    const std::string badDoor32 = DropFileBytes(Changed(Door32SysLines(), {{1, "2"}, {2, "250"}}));
    const FaultCase cases[] = {
        {"a missing drop file",
         nullptr,
         nullptr,
         {"--dropfile", "DOOR.SYS"},
         "recorder: DOOR.SYS: cannot be read: file not found (error 2)"},
        {"a file of no known kind",
         "CHAIN.TXT",
         door.c_str(),
         {"--dropfile", "CHAIN.TXT"},
         "recorder: CHAIN.TXT: not a drop file: its name must be DOOR.SYS, DOOR32.SYS, "
         "DORINFO.DEF or DORINFOn.DEF"},
        {"a DOOR.SYS cut short",
         "DOOR.SYS",
         shortDoor.c_str(),
         {"--dropfile", "DOOR.SYS"},
         "recorder: DOOR.SYS: line 20 (graphics): missing: the file has 6 lines"},
        {"a non-numeric level",
         "DOOR.SYS",
         badLevel.c_str(),
         {"--dropfile", "DOOR.SYS"},
         "recorder: DOOR.SYS: line 15 (security level): \"SYSOP\" is not a whole number from 0 "
         "to 2147483647"},
        {"a closed socket handle",
         "DOOR32.SYS",
         badDoor32.c_str(),
         {"--dropfile", "DOOR32.SYS"},
         "recorder: DOOR32.SYS: line 2 (comm or socket handle): descriptor 250 is not open in "
         "this program"},
        {"an exemption level that is no number",
         "DOOR.SYS",
         door.c_str(),
         {"--dropfile", "DOOR.SYS", "--exempt", "high"},
         "recorder: --exempt high: the level is a whole number from 0 to 2147483647; usage: "
         "recorder --dropfile FILE [--exempt LEVEL] [--handle | --real-name] [--list LISTFILE]"},
        {"both names asked for",
         "DOOR.SYS",
         door.c_str(),
         {"--dropfile", "DOOR.SYS", "--handle", "--real-name"},
         "recorder: one of --handle and --real-name only; usage: recorder --dropfile FILE "
         "[--exempt LEVEL] [--handle | --real-name] [--list LISTFILE]"},
        {"a positional parameter beside the options",
         "DOOR.SYS",
         door.c_str(),
         {"--dropfile", "DOOR.SYS", "JANE"},
         "recorder: \"JANE\" is not an option of the drop-file mode; usage: recorder --dropfile "
         "FILE [--exempt LEVEL] [--handle | --real-name] [--list LISTFILE]"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        for (const std::string name : {"DOOR.SYS", "DOOR32.SYS", "CHAIN.TXT"}) {
            std::filesystem::remove(directory + "/" + name);
        }
        if (c.Bytes != nullptr) {
            Drop(c.File, c.Bytes);
        }
        WriteBytes(list, OldList);
        std::vector<std::string> options = c.Options;
        options.insert(options.end(), {"--list", list});
        ProgramRun run = Run("recorder", options);
        EXPECT_EQ(run.Status, 1);
        // Standard error is the terminal here: the line comes once, plain.
        EXPECT_EQ(run.Output, c.Message + "\n");
        EXPECT_EQ(ReadBytes(list), OldList);
        EXPECT_FALSE(FileExists(directory + "/list/LAST.LCK"));
    }
}

TEST_F(DropFileRun, AFaultGoesToTheLogAndToTheTerminalWhenTheyDiffer) {
    // A descriptor that is a regular file is neither a socket nor a
    // terminal; the BBS's log gets the line, and so does the caller.
    Drop("DOOR32.SYS", DropFileBytes(Changed(Door32SysLines(), {{2, "7"}})));
    WriteBytes(list, OldList);
    std::string command = "exec 7<DOOR32.SYS; exec " + BuiltProgram("recorder") +
                          " --dropfile DOOR32.SYS --list " + list + " 2>log";
    ProgramRun run = RunProgram({"/bin/sh", "-c", command}, directory);
    EXPECT_EQ(run.Status, 1);
    const std::string message = "recorder: DOOR32.SYS: line 2 (comm or socket handle): "
                                "descriptor 7 is neither a socket nor a terminal";
    EXPECT_EQ(ReadBytes(directory + "/log"), message + "\n");
    EXPECT_EQ(run.Output, message + "\r\n");
    EXPECT_EQ(ReadBytes(list), OldList);
}

TEST_F(DropFileRun, TheViewerTakesOnlyTheTerminalFromTheDropFile) {
    // A level the recorder would refuse does not matter to the viewer.
    Drop("DOOR.SYS", DropFileBytes(Changed(DoorSysLines(), {{15, "SYSOP"}})));
    WriteBytes(list, OldList);
    ProgramRun run = Run("viewer", {"--dropfile", "DOOR.SYS", "--list", list});
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_NE(run.Output.find("line 2"), std::string::npos);
    EXPECT_EQ(ReadBytes(list), OldList);

    Drop("DOOR.SYS", DropFileBytes(Changed(DoorSysLines(), {{20, "RIP"}})));
    run = Run("viewer", {"--dropfile", "DOOR.SYS", "--list", list});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Output, "viewer: DOOR.SYS: line 20 (graphics): \"RIP\" is not GR, NG or 7E\n");

    // A mistake on a drop-file line shows the drop-file form, wherever the
    // option stands: a recorder's door line given to the viewer, say.
    const std::string usage = "; usage: viewer --dropfile FILE [--list FILE]\n";
    run = Run("viewer", {"--dropfile", "DOOR.SYS", "--html"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Output, "viewer: --dropfile shows the screen: it goes with --list only" + usage);
    run = Run("viewer", {"--exempt", "100", "--dropfile=DOOR.SYS", "--list", list});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Output, "viewer: unknown option --exempt" + usage);
}

} // namespace
