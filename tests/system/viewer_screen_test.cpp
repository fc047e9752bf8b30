// The viewer as a user runs it: in a real terminal (a tmux pane of 80 x 25),
// keys typed by the test, the screen's text and colours read back.
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Each test gets its own temporary directory, in which Start runs the viewer. LAST.CFG goes there
// and names the List directory, which holds LAST.DAT, so a test that wants these files must write
// them before Start.
class ViewerScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxAvailable()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        Directory = MakeTempDirectory();
        List = Directory + "/list";
        std::filesystem::create_directory(List);
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped the test; Directory is then still empty, and there
        // is no pane or tree to clear away.
        if (!Directory.empty()) {
            StopPane(Pane);
            RemoveTree(Directory);
        }
    }
    // The arguments are joined straight to the program's path, so a non-empty string must begin
    // with a space.
    void Start(const std::string& arguments = "") {
        Pane = StartInPane(BuiltProgram("viewer") + arguments, Directory, {"LANG=C.UTF-8"});
    }
    void NameList(const std::string& directory) {
        WriteBytes(Directory + "/LAST.CFG", directory + "\r\n");
    }
    // pcColour: the colour value the screen was drawn with (SetTextColor).
    void ExpectColour(const std::vector<std::vector<PaneCell>>& screen, int column, int row,
                      int pcColour) {
        // Columns and rows count from 1 here but from 0 in the captures: row 2 of a colour check
        // is rows[1] of a text check.
        const PaneCell& cell = screen[row - 1][column - 1];
        EXPECT_EQ(cell.Foreground, ShownPcColour(pcColour).Foreground)
            << "column " << column << " row " << row;
        EXPECT_EQ(cell.Bold, ShownPcColour(pcColour).Bright)
            << "column " << column << " row " << row;
        EXPECT_EQ(cell.Background, -1) << "column " << column << " row " << row;
    }
    std::string Directory;
    std::string List;
    TmuxPane Pane;
};

std::string TenCallers() {
    std::string bytes;
    for (int i = 1; i <= 10; ++i) {
        bytes += "      Caller " + std::to_string(i) + "\r\n";
    }
    return bytes;
}

TEST_F(ViewerScreen, ShowsTheListWaitsForAnyKeyAndEndsWithStatus0) {
    NameList(List);
    WriteBytes(List + "/LAST.DAT", TenCallers());
    Start(" ignored parameters");
    ASSERT_TRUE(WaitForText(Pane, "Press <ENTER> To Continue..."));
    std::vector<std::string> rows = CaptureText(Pane);
    auto screen = CapturePane(Pane);
    // The substring runs to the end of the row: 27 columns of title and line plus 21 blanks make
    // 48, so the title starts at column 33 of 80, the cell checked for colour 11 below.
    EXPECT_EQ(rows[1].substr(rows[1].find("Last")),
              "Last Ten Callers ═════─────" + std::string(21, ' '));
    EXPECT_EQ(rows[5].substr(7, 11), "User's Name");
    EXPECT_EQ(rows[7].substr(0, 14), "      Caller 1");
    EXPECT_EQ(rows[16].substr(0, 15), "      Caller 10");
    EXPECT_EQ(rows[20].substr(16, 28), "Press <ENTER> To Continue...");
    EXPECT_EQ(rows[22].substr(16, 17), "lastcallers 1.0.0");
    ExpectColour(screen, 22, 2, 12);
    ExpectColour(screen, 33, 2, 11);
    ExpectColour(screen, 5, 5, 5);
    // The colour rises by one a list row: 5 on row 8, 6 on row 9 and 14 on row 17. Column 7 is the
    // first letter after the six blanks.
    ExpectColour(screen, 7, 8, 5);
    ExpectColour(screen, 7, 9, 6);
    ExpectColour(screen, 7, 17, 14);
    ExpectColour(screen, 17, 21, 11);
    ExpectColour(screen, 17, 23, 7);

    SendKeys(Pane, "x");
    ASSERT_TRUE(WaitForText(Pane, "Please wait a sec..."));
    EXPECT_EQ(WaitForExit(Pane), 0);
    rows = CaptureText(Pane);
    // The message ends at column 31, but the prompt it replaces reached column 44 (16 + 28). The
    // 13 blanks show that the rest of the prompt was wiped.
    EXPECT_EQ(rows[20].substr(0, 44),
              std::string(11, ' ') + "Please wait a sec..." + std::string(13, ' '));
    ExpectColour(CapturePane(Pane), 12, 21, 10);
    EXPECT_EQ(ReadBytes(List + "/LAST.DAT"), TenCallers());
}

TEST_F(ViewerScreen, WithoutLastCfgShowsTheMessageAndEndsAfterEnter) {
    Start();
    ASSERT_TRUE(WaitForText(Pane, "Press <ENTER> please"));
    std::vector<std::string> rows = CaptureText(Pane);
    EXPECT_EQ(rows[1].substr(0, 54), "The LAST.CFG file is not in correct directory or other");
    EXPECT_EQ(rows[2].substr(0, 56), "problem has occured.  Refer to the DOC's for assistance.");
    SendKeys(Pane, "o k Enter");
    EXPECT_EQ(WaitForExit(Pane), 0);
    // SetUp made the List directory, so a list could have been created there; without LAST.CFG
    // none may be.
    EXPECT_FALSE(std::filesystem::exists(List + "/LAST.DAT"));
}

TEST_F(ViewerScreen, AMissingListIsCreatedAndShownAsOneBlankLine) {
    NameList(List);
    Start();
    ASSERT_TRUE(WaitForText(Pane, "Press <ENTER> To Continue..."));
    // The new list must be on disk by the time the prompt shows.
    EXPECT_EQ(ReadBytes(List + "/LAST.DAT"), "      \r\n");
    std::vector<std::string> rows = CaptureText(Pane);
    for (int row = 8; row <= 17; ++row) {
        EXPECT_EQ(rows[row - 1], std::string(80, ' ')) << "row " << row;
    }
    SendKeys(Pane, "Enter");
    EXPECT_EQ(WaitForExit(Pane), 0);
}

TEST_F(ViewerScreen, ControlCodesInTheListAreShownAsGlyphsAndLeaveTheTerminalAlone) {
    NameList(List);
    // Sequences that would clear the screen, colour it red, set the title
    // and send a CSI, were they passed to the terminal.
    WriteBytes(List + "/LAST.DAT",
               "\x1b[2J\x1b[41;31mRED\x1b]0;title\x1b\\\x01\x1f\x7f\x9b\r\nnext\r\n");
    Start();
    ASSERT_TRUE(WaitForText(Pane, "Press <ENTER> To Continue..."));
    std::vector<std::string> rows = CaptureText(Pane);
    // Trailing blanks are cut before comparing; on a blank row npos + 1 is 0, which gives an empty
    // string and an ordinary failure.
    EXPECT_EQ(rows[7].substr(0, rows[7].find_last_not_of(' ') + 1),
              "←[2J←[41;31mRED←]0;title←\\☺▼⌂¢");
    EXPECT_EQ(rows[8].substr(0, 4), "next");
    auto screen = CapturePane(Pane);
    // The capture carries the pen of row 7 into row 8 without repeating it,
    // so the colours are checked on the row after the codes.
    ExpectColour(screen, 1, 9, 6);
    // A clear-screen sequence that got through would have wiped the title drawn above the list.
    ExpectColour(screen, 33, 2, 11);
    EXPECT_NE(rows[1].find("Last Ten Callers"), std::string::npos);
    SendKeys(Pane, "Enter");
    EXPECT_EQ(WaitForExit(Pane), 0);
}

TEST_F(ViewerScreen, AListDirectoryThatDoesNotExistEndsWithTheRunTimeError3) {
    NameList(List + "/missing");
    Start();
    // No key is sent, so the viewer has to end by itself; its error text must still be readable in
    // the pane afterwards.
    EXPECT_EQ(WaitForExit(Pane), 3);
    EXPECT_TRUE(WaitForText(Pane, "Runtime error 003 at "));
}

} // namespace
