// The recorder as a telnet BBS starts it: a node of ours (telnet_node) takes
// the connection of Debian's telnet client, running in a tmux pane, and
// starts the door on the inherited socket with DOOR32.SYS. The caller's
// screen and keys go through the real client; after the door the node talks
// to the caller on the same connection.
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_paths.h"
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int StatusBreak = 255;
// Generous: without the hang-up the door would wait for a key for ever, or
// for the lock for about 23 seconds.
constexpr long PromptEndMs = 2000;

bool TelnetAvailable() {
    return std::system("command -v telnet >/dev/null 2>&1") == 0;
}

class TelnetClient : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxAvailable() || !TelnetAvailable()) {
            GTEST_SKIP() << "tmux or the telnet client (inetutils-telnet) is not installed";
        }
        directory = MakeTempDirectory();
        std::string make = BuiltProgram("make_sample_bbs") + " " + directory;
        ASSERT_EQ(std::system((make + " >/dev/null").c_str()), 0);
        report = directory + "/node.report";
    }
    void TearDown() override {
        if (directory.empty()) {
            return;
        }
        StopPane(pane);
        if (node > 0) {
            kill(node, SIGTERM);
            WaitForProgram(node);
        }
        unsetenv("LASTCALLERS_CHARSET");
        RemoveTree(directory);
    }

    // Starts the node for a caller of that handle, and the telnet client in
    // the pane (its output also copied to clientCopy when given).
    void Call(const std::string& handle, const std::string& charset,
              const std::string& clientCopy = "") {
        setenv("LASTCALLERS_CHARSET", charset.c_str(), 1);
        node = StartProgram({BuiltProgram("telnet_node"), report, directory, handle,
                             BuiltProgram("recorder"), "--dropfile", "DOOR32.SYS"},
                            directory);
        std::string port = ReportValue("port");
        ASSERT_FALSE(port.empty()) << ReadBytes(report);
        std::string command = "telnet 127.0.0.1 " + port;
        if (!clientCopy.empty()) {
            command += " | tee " + clientCopy;
        }
        pane = StartInPane(command, directory, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    }

    // The value of the node's report line "key value", waited for.
    std::string ReportValue(const std::string& key, int seconds = 10) {
        for (int i = 0; i < seconds * 50; ++i) {
            std::string text = ReadBytes(report);
            size_t at = text.find(key + " ");
            if ((at == 0 || (at != std::string::npos && text[at - 1] == '\n')) &&
                text.find('\n', at) != std::string::npos) {
                size_t start = at + key.size() + 1;
                return text.substr(start, text.find('\n', at) - start);
            }
            usleep(20000);
        }
        return "";
    }

    bool Reported(const std::string& text, int seconds = 0) {
        for (int i = 0; i <= seconds * 50; ++i) {
            if (ReadBytes(report).find(text) != std::string::npos) {
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    // The caller's client goes away (its terminal closes): the door ends
    // with the hang-up status soon after the connection closed.
    void ExpectHangUpWhenTheClientLeaves() {
        StopPane(pane);
        EXPECT_EQ(ReportValue("door", 30), std::to_string(StatusBreak)) << ReadBytes(report);
        std::string took = ReportValue("caller-left-ms", 1);
        ASSERT_FALSE(took.empty()) << ReadBytes(report);
        EXPECT_LT(std::stol(took), PromptEndMs);
        std::printf("the door ended %s ms after the caller left\n", took.c_str());
    }

    void InterruptDuringTheKeyWait(const std::vector<std::string>& keys);

    std::string Text(int column, int row, size_t length) {
        return PaneText(screen, column, row, length);
    }
    void ExpectColour(int column, int row, size_t length, int pcColour) {
        for (size_t i = 0; i < length; ++i) {
            const PaneCell& cell = screen[row - 1][column - 1 + i];
            if (cell.Glyph != " ") {
                EXPECT_EQ(cell.Foreground, ShownPcColour(pcColour).Foreground) << column + i;
                EXPECT_EQ(cell.Bold, ShownPcColour(pcColour).Bright) << column + i;
            }
        }
    }

    std::string directory;
    std::string report;
    pid_t node = -1;
    TmuxPane pane;
    std::vector<std::vector<PaneCell>> screen;
};

TEST_F(TelnetClient, TheCallerSeesTheListTypesAKeyAndStaysConnected) {
    ASSERT_NO_FATAL_FAILURE(Call("JANE_DOE", "utf8"));
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue...")) << ReadBytes(report);
    screen = CapturePane(pane);
    std::vector<std::string> rows = CaptureText(pane);
    // The client's answers to the node's negotiation came to the door
    // after it started: none of them was taken for the key.
    EXPECT_FALSE(Reported("door ")) << ReadBytes(report);

    const std::string light = "\u2500";
    EXPECT_EQ(Text(22, 2, 1), light);
    EXPECT_EQ(Text(33, 2, 16), "Last Ten Callers");
    ExpectColour(33, 2, 16, 11);
    int callerRow = 0;
    for (int row = 1; row <= 25; ++row) {
        if (Text(7, row, 8) == "JANE_DOE") {
            callerRow = row;
        }
    }
    ASSERT_GT(callerRow, 0) << "the caller's line is not on the screen";
    // DOOR32.SYS has no city; the rate is the speed.
    EXPECT_EQ(Text(15, callerRow, 37), std::string(37, ' '));
    std::string logon = Text(52, callerRow, 5);
    EXPECT_TRUE(logon.size() == 5 && logon[2] == ':') << logon;
    EXPECT_EQ(Text(57, callerRow, 12), "       38400");
    ExpectColour(7, callerRow, 60, 14);
    EXPECT_EQ(Text(17, 21, 28), "Press <ENTER> To Continue...");
    ExpectColour(17, 21, 28, 11);

    SendKeys(pane, "x");
    EXPECT_EQ(ReportValue("door"), "0") << ReadBytes(directory + "/door.log");
    EXPECT_NE(ReadBytes(directory + "/LAST.DAT").find("JANE_DOE"), std::string::npos);
    EXPECT_EQ(ReportValue("bbs-wrote"), "ok");
    EXPECT_TRUE(WaitForText(pane, "BACK AT THE BBS"));
}

TEST_F(TelnetClient, ANameHoldingByteFFhReachesTheClientWhole) {
    std::string copy = directory + "/client.bytes";
    ASSERT_NO_FATAL_FAILURE(Call("ANN\xff"
                                 "BEE",
                                 "cp437", copy));
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue...")) << ReadBytes(report);
    SendKeys(pane, "x");
    EXPECT_EQ(ReportValue("door"), "0");
    EXPECT_NE(ReadBytes(directory + "/LAST.DAT")
                  .find("ANN\xff"
                        "BEE"),
              std::string::npos);
    // The client undoes the doubling: the caller's terminal gets FFh once, the
    // letters after it too.
    EXPECT_TRUE(WaitForText(pane, "BACK AT THE BBS"));
    EXPECT_NE(ReadBytes(copy).find("ANN\xff"
                                   "BEE"),
              std::string::npos);
}

TEST_F(TelnetClient, TheClientLeavingDuringTheKeyWaitIsAHangUp) {
    ASSERT_NO_FATAL_FAILURE(Call("JANE_DOE", "utf8"));
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue...")) << ReadBytes(report);
    ExpectHangUpWhenTheClientLeaves();
}

TEST_F(TelnetClient, TheClientLeavingDuringTheListLockWaitIsAHangUp) {
    std::string lock = directory + "/LAST.LCK";
    WriteBytes(lock, "");
    std::string before = ReadBytes(directory + "/LAST.DAT");
    ClassicLockHolder holder(lock, 0, 1);
    ASSERT_NO_FATAL_FAILURE(Call("JANE_DOE", "utf8"));
    ASSERT_TRUE(Reported("connected\n", 10)) << ReadBytes(report);
    usleep(500000); // the door is in the lock wait
    ASSERT_FALSE(Reported("door ")) << ReadBytes(report);
    ExpectHangUpWhenTheClientLeaves();
    EXPECT_EQ(ReadBytes(directory + "/LAST.DAT"), before);
}

// The caller's interrupt, Ctrl-C typed in the client, its "send ip" (IAC
// IP) or its "send brk" (IAC BRK), ends the door as Ctrl-C on the node's terminal would: the
// break's status and its log line, the caller already recorded; the connection stays the BBS's.
void TelnetClient::InterruptDuringTheKeyWait(const std::vector<std::string>& keys) {
    ASSERT_NO_FATAL_FAILURE(Call("JANE_DOE", "utf8"));
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue...")) << ReadBytes(report);
    for (const std::string& key : keys) {
        SendKeys(pane, key);
        usleep(200000);
    }
    EXPECT_EQ(ReportValue("door"), std::to_string(StatusBreak)) << ReadBytes(report);
    EXPECT_NE(ReadBytes(directory + "/door.log")
                  .find("recorder: interrupted (Ctrl-C from the caller) while waiting for a key; "
                        "caller recorded"),
              std::string::npos)
        << ReadBytes(directory + "/door.log");
    EXPECT_EQ(ReportValue("bbs-wrote"), "ok");
    EXPECT_TRUE(WaitForText(pane, "BACK AT THE BBS"));
}

TEST_F(TelnetClient, CtrlCInTheClientIsTheBreak) {
    InterruptDuringTheKeyWait({"C-c"});
}

TEST_F(TelnetClient, TheClientsInterruptProcessIsTheBreak) {
    InterruptDuringTheKeyWait({"C-]", "send Space ip", "Enter"});
}

TEST_F(TelnetClient, TheClientsBreakIsTheBreak) {
    InterruptDuringTheKeyWait({"C-]", "send Space brk", "Enter"});
}

} // namespace
