// The report log: when it is apart from the screen, and what its lines hold.
#include "platform/console/report_log.h"

#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

class ReportLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = MakeTempDirectory();
        logPath = directory + "/log";
        log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        screen = open((directory + "/screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    void TearDown() override {
        InitReportLog(-1, -1, "");
        close(log);
        close(screen);
        RemoveTree(directory);
    }

    std::string directory;
    std::string logPath;
    int log = -1;
    int screen = -1;
};

TEST_F(ReportLogTest, ALineHoldsNoControlAndNoC1Byte) {
    setenv("LASTCALLERS_CHARSET", "cp437", 1);
    InitReportLog(screen, log, "recorder");
    unsetenv("LASTCALLERS_CHARSET");
    ASSERT_TRUE(ReportLogOpen());
    LogReport("READ Error 5 on file DATA\\\x1b[2J\x9b"
              "2J\x07\x82t\xe9  \r\n");
    LogReport("Cannot open config file - Press <ENTER> to continue ");
    EXPECT_EQ(ReadBytes(logPath),
              "recorder: READ Error 5 on file DATA\\<[2Jc2J.et\xe9\n"
              "recorder: Cannot open config file - Press <ENTER> to continue\n");
}

TEST_F(ReportLogTest, ALineIsUtf8WhenTheTerminalIs) {
    setenv("LASTCALLERS_CHARSET", "utf8", 1);
    InitReportLog(screen, log, "viewer");
    unsetenv("LASTCALLERS_CHARSET");
    LogReport("caf\x82 \x1b[2J");
    EXPECT_EQ(ReadBytes(logPath), "viewer: caf\u00e9 \u2190[2J\n");
}

TEST_F(ReportLogTest, OnlyAFileApartFromTheScreenIsALog) {
    InitReportLog(screen, screen, "viewer");
    EXPECT_FALSE(ReportLogOpen()) << "the same descriptor";

    int again = open((directory + "/screen").c_str(), O_WRONLY);
    InitReportLog(screen, again, "viewer");
    EXPECT_FALSE(ReportLogOpen()) << "the same file opened twice";
    close(again);

    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    int terminalAgain = open(ttyname(terminal), O_WRONLY | O_NOCTTY);
    InitReportLog(terminal, terminalAgain, "viewer");
    EXPECT_FALSE(ReportLogOpen()) << "the same terminal opened twice";
    InitReportLog(terminal, log, "viewer");
    EXPECT_TRUE(ReportLogOpen()) << "a file beside the terminal";
    close(terminalAgain);
    close(terminal);
    close(master);

    InitReportLog(screen, -1, "viewer");
    EXPECT_FALSE(ReportLogOpen()) << "no standard error";
    InitReportLog(screen, log, "");
    EXPECT_FALSE(ReportLogOpen()) << "a program without a name";
}

} // namespace
