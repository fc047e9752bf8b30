// The drop-file mode in a real terminal: a DOOR.SYS caller with ANSI gets
// today's colour screen, a plain (ASCII) caller the list as plain text
// lines without a single escape sequence, and both the same key wait.
#include "tests/support/drop_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_paths.h"
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the recorder on a drop file and checks what the caller's terminal receives. Two tests start
// it in a tmux pane and read the drawn cells back; the third takes the raw output bytes, because a
// terminal would obey an escape sequence instead of showing it. The fixture's list already has ten
// lines, so the new caller pushes out the first empty one and lands in the last row, with OLD
// CALLER just above.
class DropFileScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The city starts with byte 8E, an A with two dots in code page 437. The literal is split
        // after it because a hex escape swallows every hex digit that follows, and B is one.
        directory = MakeTempDirectory();
        // Nine empty lines and one caller, who stays on the list.
        WriteBytes(directory + "/LAST.DAT", std::string("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n") +
                                                "      OLD CALLER            \x8E"
                                                "BO, SWEDEN\r\n");
    }
    void TearDown() override {
        // The pane goes first, as its program works in the directory removed next. The byte test
        // starts no pane, so StopPane must accept one never started.
        StopPane(pane);
        RemoveTree(directory);
    }
    std::string Recorder(const std::string& dropFile) {
        return BuiltProgram("recorder") + " --dropfile " + dropFile + " --list LAST.DAT";
    }

    std::string directory;
    TmuxPane pane;
};

TEST_F(DropFileScreen, AnAnsiCallerGetsTheColourScreen) {
    if (!TmuxAvailable()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    WriteBytes(directory + "/DOOR.SYS", DropFileBytes(DoorSysLines()));
    pane = StartInPane(Recorder("DOOR.SYS"), directory, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue..."));
    std::vector<std::vector<PaneCell>> screen = CapturePane(pane);
    std::vector<std::string> rows = CaptureText(pane);
    EXPECT_NE(rows[1].find("Last Ten Callers"), std::string::npos) << rows[1];
    EXPECT_EQ(screen[1][21].Glyph, "\u2500");
    EXPECT_EQ(screen[1][32].Foreground, ShownPcColour(11).Foreground);
    EXPECT_EQ(rows[15].find("      OLD CALLER            \u00c4BO, SWEDEN"), 0u) << rows[15];
    // The row is compared in two pieces: name and city fill columns 0 to 50, the speed part 56 to
    // 71. The five columns of the logon time between them stay unchecked.
    EXPECT_EQ(rows[16].substr(0, 51), "      JANE DOE              SPRINGFIELD, IL        ");
    EXPECT_EQ(rows[16].substr(56, 16), "       38400    ");
    EXPECT_EQ(screen[16][6].Foreground, ShownPcColour(14).Foreground);
    SendKeys(pane, "x");
    EXPECT_EQ(WaitForExit(pane), 0);
    EXPECT_TRUE(WaitForText(pane, "Please wait a sec..."));
}

TEST_F(DropFileScreen, APlainCallerGetsTextLinesInATerminal) {
    if (!TmuxAvailable()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    WriteBytes(directory + "/DOOR32.SYS",
               DropFileBytes(Changed(Door32SysLines(), {{1, "0"}, {10, "0"}})));
    pane = StartInPane(Recorder("DOOR32.SYS"), directory, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue..."));
    std::vector<std::vector<PaneCell>> screen = CapturePane(pane);
    std::vector<std::string> rows = CaptureText(pane);
    EXPECT_EQ(rows[1].substr(0, 59), "                     -----===== Last Ten Callers =====-----");
    EXPECT_EQ(rows[4].substr(0, 10), "    ------");
    // Byte 8E, shown with its dots on the colour screen, becomes a bare A here, still one column
    // wide.
    EXPECT_EQ(rows[15].substr(0, 39), "      OLD CALLER            ABO, SWEDEN");
    EXPECT_EQ(rows[16].substr(0, 40), "      Sparky                            ");
    for (const auto& row : screen) {
        for (const PaneCell& cell : row) {
            EXPECT_EQ(cell.Foreground, -1);
            EXPECT_FALSE(cell.Bold);
        }
    }
    SendKeys(pane, "Enter");
    EXPECT_EQ(WaitForExit(pane), 0);
    EXPECT_TRUE(WaitForText(pane, "           Please wait a sec..."));
}

TEST_F(DropFileScreen, APlainCallerGetsNoEscapeSequenceAtAll) {
    // Every byte that reaches the terminal: lines of printable ASCII, each
    // ended by CR LF; the closing line printed below once the key came.
    for (const char* graphics : {"NG", "7E"}) {
        WriteBytes(
            directory + "/DOOR.SYS",
            DropFileBytes(Changed(DoorSysLines(), {{20, graphics}, {10, "J\x1B[31mX\x9B\xFF"}})));
        TerminalRun run = RunOnTerminal(
            {BuiltProgram("recorder"), "--dropfile", "DOOR.SYS", "--list", "LAST.DAT"}, directory,
            KeysTyped("x"));
        EXPECT_EQ(run.Status, 0) << graphics;
        // The terminal's own output processing turns each LF into CR LF.
        for (size_t at; (at = run.Output.find("\r\r\n")) != std::string::npos;) {
            // A CR LF from the program arrives as CR CR LF; dropping one CR restores it. Each pass
            // shortens the text, so the loop ends.
            run.Output.erase(at, 1);
        }
        for (char c : run.Output) {
            unsigned byte = static_cast<unsigned char>(c);
            EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || c == '\r' || c == '\n')
                << graphics << ": byte " << byte;
        }
        // Each unprintable byte of the name becomes one printable character: ESC gives <, 9B gives
        // c and FF a blank, which leaves [31m as ordinary text.
        EXPECT_NE(run.Output.find("\r\n      J<[31mXc "), std::string::npos) << run.Output;
        EXPECT_NE(run.Output.find("                Press <ENTER> To Continue...\r\n"),
                  std::string::npos);
        // 11 blanks, 20 characters and CR LF make 33 bytes, so nothing may follow the closing
        // line.
        EXPECT_EQ(run.Output.substr(run.Output.size() - 33), "           Please wait a sec...\r\n");
        std::string list = ReadBytes(directory + "/LAST.DAT");
        EXPECT_NE(list.find("J\x1B[31mX\x9B\xFF"), std::string::npos) << "the list keeps the bytes";
    }
}

} // namespace
