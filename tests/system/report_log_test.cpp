// The built programs' reports on the BBS's log: standard output is the
// caller's terminal (a pty), standard error a file as a BBS captures it.
// Every report shown goes there too as "<program>: <text>"; nothing goes
// there when standard error is the terminal itself.
#include "tests/support/file_bytes.h"
#include "tests/support/run_time_error_log.h"
#include "tests/support/sample_bbs.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class ReportLog : public SampleBbsTest {
  protected:
    TerminalRun Recorder(const std::vector<std::string>& parameters,
                         ErrorOutput errors = ErrorOutput::LogFile) {
        std::vector<std::string> argv{BuiltProgram("recorder")};
        argv.insert(argv.end(), parameters.begin(), parameters.end());
        return RunOnTerminal(argv, bbs, KeysTyped("\r\r", errors));
    }
};

const std::vector<std::string> FiveParameters = {"JANE_DOE", "12:00", "2400", "10", "100"};

TEST_F(ReportLog, EachReportShownIsOneLineOnTheLog) {
    MakeBbs({"--no-user-file"});
    TerminalRun run = Recorder(FiveParameters);
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Output.find("Cannot open config file"), std::string::npos);
    EXPECT_EQ(run.Log, "recorder: Cannot open config file - Press <ENTER> to continue: opening " +
                           bbs + "/DATA/USER.SL2: No such file or directory\n");

    // The log names the CONFIG.SL2 and what is wrong with it: with DUZEV
    // and the working directory to look in, the sysop must know which.
    const std::vector<std::pair<std::vector<std::string>, std::string>> mismatches = {
        {{"--version", "150"}, "holds format version 150, older than 200"},
        {{"--config-size", "6857"}, "is 6857 bytes long, not 6858"},
    };
    for (const auto& [options, why] : mismatches) {
        MakeBbs(options);
        run = Recorder(FiveParameters);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Log, "recorder: Version mismatch -- Please run CONFIG program: " + bbs +
                               "/CONFIG.SL2 " + why + "\n");
    }

    std::filesystem::remove(bbs + "/LAST.CFG");
    run = RunOnTerminal({BuiltProgram("viewer")}, bbs, KeysTyped("\r"));
    EXPECT_EQ(run.Status, 0);
    // The log names the file looked for: the working directory the BBS gave.
    EXPECT_EQ(run.Log, "viewer: The LAST.CFG file is not in correct directory or other problem "
                       "has occured.  Refer to the DOC's for assistance.: opening " +
                           bbs + "/LAST.CFG: No such file or directory\n");

    MakeBbs({"--last-cfg", bbs + "/gone"});
    run = RunOnTerminal({BuiltProgram("viewer")}, bbs);
    EXPECT_EQ(run.Status, 3);
    // The log adds what failed: the step, the file's full path, the reason.
    EXPECT_TRUE(std::regex_match(run.Log, RunTimeErrorLogLine("viewer", 3, "opening",
                                                              RegexLiteral(bbs + "/gone/LAST.DAT"),
                                                              "No such file or directory")))
        << run.Log;
}

// LAST.CFG holds 40 characters: a longer directory is cut, and when the cut
// names nothing, the log tells the whole line, its length and the cut.
TEST_F(ReportLog, ACutListDirectoryIsNamedOnTheLog) {
    MakeBbs();
    std::string list = bbs + "/list-of-the-last-ten-callers-of-this-board";
    std::filesystem::create_directory(list);
    ASSERT_GT(list.size(), 40u);
    std::string cut = list.substr(0, 40);
    ASSERT_FALSE(std::filesystem::exists(cut));
    WriteBytes(bbs + "/LAST.CFG", list + "\r\n");
    TerminalRun run = RunOnTerminal({BuiltProgram("viewer")}, bbs, KeysTyped("\r"));
    EXPECT_EQ(run.Status, 3);
    std::string expected = "viewer: LAST.CFG's first line \"" + list + "\" is " +
                           std::to_string(list.size()) + " characters long; only its first 40 " +
                           "are taken, \"" + cut +
                           "\", which is no directory (LAST.CFG holds at most 40 characters: "
                           "name a longer path relative to the working directory or through "
                           "a symbolic link, or give --dropfile and --list FILE)\n";
    EXPECT_EQ(run.Log.substr(0, expected.size()), expected) << run.Log;

    // A cut that still names a directory is the sysop's choice: no word.
    std::filesystem::create_directory(cut);
    run = RunOnTerminal({BuiltProgram("viewer")}, bbs, KeysTyped("\r"));
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Log, "");
}

// NODES.SL2 belongs in the data directory; the home directory is only
// looked in when that fails. Where neither opens, the log names the data
// directory's answer, not the home directory's "not found" that hides it.
TEST_F(ReportLog, AFailedNodesFileIsNamedInTheDataDirectory) {
    const struct {
        std::vector<std::string> Options;
        bool Directory; // NODES.SL2 made a directory, which no open takes
        std::string Reason;
    } cases[] = {
        {{"--no-nodes-file"}, false, "No such file or directory"},
        {{"--no-nodes-file"}, true, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        MakeBbs(c.Options);
        if (c.Directory) {
            std::filesystem::create_directory(bbs + "/DATA/NODES.SL2");
        }
        TerminalRun run = Recorder(FiveParameters);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Log, "recorder: Cannot open config file - Press <ENTER> to continue: "
                           "opening " +
                               bbs + "/DATA/NODES.SL2: " + c.Reason + "\n");
    }
}

// A LAST.CFG that is no regular file is as good as missing: the message,
// then a line on the log that says why. Linked to /dev/zero it would be
// read for ever. The pipe holds a line naming the BBS's own directory, so
// that a viewer that read it would show the list there: read as empty, it
// would name the root directory's list, outside the test's directory.
TEST_F(ReportLog, ALastCfgThatIsNoRegularFileIsNamedOnTheLog) {
    MakeBbs();
    const std::string message = "viewer: The LAST.CFG file is not in correct directory or other "
                                "problem has occured.  Refer to the DOC's for assistance.\n";
    const std::string notRegular =
        "viewer: LAST.CFG was not read: it is not a regular file but a device, a pipe or a "
        "socket\n";
    // Each answers a descriptor to close after the run, or -1.
    const struct {
        const char* Name;
        int (*Make)(const std::string& path);
        std::string Why;
    } cases[] = {
        {"link to /dev/zero",
         [](const std::string& path) {
             std::filesystem::create_symlink("/dev/zero", path);
             return -1;
         },
         notRegular},
        {"pipe",
         [](const std::string& path) {
             EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
             int pipe = open(path.c_str(), O_RDWR | O_NONBLOCK);
             EXPECT_EQ(write(pipe, ".\r\n", 3), 3);
             return pipe;
         },
         notRegular},
        {"directory",
         [](const std::string& path) {
             std::filesystem::create_directory(path);
             return -1;
         },
         "viewer: LAST.CFG was not read: it is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(bbs + "/LAST.CFG");
        int held = c.Make(bbs + "/LAST.CFG");
        TerminalRun run = RunOnTerminal({BuiltProgram("viewer")}, bbs, KeysTyped("\r"));
        if (held >= 0) {
            close(held);
        }
        EXPECT_EQ(run.Status, 0);
        EXPECT_NE(run.Output.find("The LAST.CFG file is not in correct directory"),
                  std::string::npos);
        EXPECT_EQ(run.Log, message + c.Why);
    }
}

TEST_F(ReportLog, ARecordedCallerLeavesTheLogEmpty) {
    MakeBbs();
    TerminalRun run = Recorder(FiveParameters);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Log, "");
    EXPECT_NE(ReadBytes(bbs + "/LAST.DAT").find("JANE_DOE"), std::string::npos);
}

// A BBS command line that lost a parameter loses the caller: the log says so.
TEST_F(ReportLog, FewerThanFiveParametersAreWarnedOf) {
    MakeBbs();
    TerminalRun run = Recorder({"JANE", "DOE", "12:00", "2400"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Log, "recorder: only 4 of the 5 parameters NAME LOGON SPEED LEVEL EXEMPT were "
                       "given; the missing exemption level counts as 0, so a caller of level 0 "
                       "or more is not recorded\n");
    EXPECT_EQ(ReadBytes(bbs + "/LAST.DAT").find("JANE"), std::string::npos);

    run = Recorder({});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Log.find("recorder: only 0 of the 5 parameters"), std::string::npos) << run.Log;
}

// When standard error is the caller's terminal, the report is on the screen
// once and nothing more is written.
TEST_F(ReportLog, NothingMoreGoesToTheTerminalItself) {
    MakeBbs({"--no-user-file"});
    for (ErrorOutput errors : {ErrorOutput::SameDescriptor, ErrorOutput::TerminalOpenAgain}) {
        TerminalRun run = Recorder({"JANE"}, errors);
        EXPECT_EQ(run.Status, 0);
        EXPECT_NE(run.Output.find("Cannot open config file"), std::string::npos);
        EXPECT_EQ(run.Output.find("recorder:"), std::string::npos) << run.Output;
    }
}

bool StraceInjects() {
    return std::system("strace -o /dev/null -e inject=openat:error=EIO -P /nowhere true "
                       ">/dev/null 2>&1") == 0;
}

// The open of a host file fails as on a file system that failed (strace
// injects the system's answer): the screen stays, the log names the file
// and the reason, and the status is 31, so that the BBS learns that the
// caller was not recorded. A file that is not there keeps status 0.
TEST_F(ReportLog, AFailedFileSystemUnderAHostFileEndsWith31AndTheLogSaysWhy) {
    if (!StraceInjects()) {
        GTEST_SKIP() << "strace cannot inject system call errors here";
    }
    struct Case {
        const char* File; // as the recorder names it: CONFIG.SL2 in its directory
        const char* Error;
        int Status;
        const char* Reason;
    } cases[] = {
        {"DATA/USER.SL2", "ENOTCONN", 31, "Transport endpoint is not connected"},
        {"DATA/NODES.SL2", "EIO", 31, "Input/output error"},
        {"CONFIG.SL2", "ETIMEDOUT", 31, "Connection timed out"},
        {"DATA/USER.SL2", "ESTALE", 31, "Stale file handle"},
        {"DATA/USER.SL2", "EHOSTDOWN", 31, "Host is down"},
        {"DATA/USER.SL2", "ENOENT", 0, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Error);
        MakeBbs();
        std::string path = bbs + "/" + c.File;
        std::string traced = std::string(c.File) == "CONFIG.SL2" ? c.File : path;
        TerminalRun run =
            RunOnTerminal({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=openat", "-e",
                           std::string("inject=openat:error=") + c.Error, "-P", traced,
                           BuiltProgram("recorder"), "JANE_DOE", "12:00", "2400", "10", "100"},
                          bbs, KeysTyped("\r"));
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Output.find("Cannot open config file - Press <ENTER> to continue"),
                  std::string::npos);
        // (strace may say first how it took the relative name.)
        std::string expected =
            "recorder: Cannot open config file - Press <ENTER> to continue: opening " + path +
            ": " + c.Reason + "\n";
        EXPECT_TRUE(run.Log.ends_with(expected)) << run.Log;
        EXPECT_FALSE(std::filesystem::exists(bbs + "/LAST.DAT"));
    }
}

} // namespace
