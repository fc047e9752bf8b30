// The recorder in a real terminal: a tmux pane of 80 x 25, the key typed by
// the test, the screen's text and colours read back from the terminal.
#include "tests/support/file_bytes.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_paths.h"
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Starts the recorder on a sample BBS in a tmux pane and compares the terminal's cells with the
// expected text and PC colours. A test waits for a text that marks the state it wants, then stores
// a capture in screen. Text and ExpectColour read that snapshot and not the live pane, so it must
// be taken again once the display has changed. Both count columns and rows from 1, while screen
// itself and CaptureText count from 0.
class RecorderScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxAvailable()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        directory = MakeTempDirectory();
        // User record 2 supplies the city Portland, OR that the first test expects in the caller's
        // row.
        std::string make = BuiltProgram("make_sample_bbs") + " " + directory + " --user-record 2";
        ASSERT_EQ(std::system((make + " >/dev/null").c_str()), 0);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp; the directory is then still empty
        // and there is nothing to stop or remove.
        if (!directory.empty()) {
            StopPane(pane);
            RemoveTree(directory);
        }
    }
    std::string Text(int column, int row, size_t length) {
        return PaneText(screen, column, row, length);
    }
    // pcColour: the colour value the screen was drawn with (SetTextColor).
    void ExpectColour(int column, int row, size_t length, int pcColour) {
        for (size_t i = 0; i < length; ++i) {
            const PaneCell& cell = screen[row - 1][column - 1 + i];
            if (cell.Glyph == " ") {
                continue; // a blank shows no foreground: the renderer may leave it uncoloured
            }
            EXPECT_EQ(cell.Foreground, ShownPcColour(pcColour).Foreground)
                << column + i << "," << row;
            EXPECT_EQ(cell.Bold, ShownPcColour(pcColour).Bright) << column + i << "," << row;
            EXPECT_EQ(cell.Background, -1) << column + i << "," << row;
        }
    }
    // The line glyphs take several bytes in UTF-8, so the string constructor that repeats a single
    // char cannot build these rows.
    std::string Repeat(const std::string& glyph, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) {
            text += glyph;
        }
        return text;
    }

    std::string directory;
    TmuxPane pane;
    std::vector<std::vector<PaneCell>> screen;
};

TEST_F(RecorderScreen, DrawsTheListWithTheNewCallerAndEndsAfterAnyKey) {
    pane = StartInPane(BuiltProgram("recorder") + " JANE_DOE 12:34 33600 10 100", directory,
                       {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue..."));
    screen = CapturePane(pane);

    const std::string light = "\u2500";   // 196
    const std::string doubled = "\u2550"; // 205
    // The 38 cells from column 22 split into 10 of line, a blank, the title in 33 to 48, a blank,
    // and 10 of line from 50; the three colour checks below follow that split.
    EXPECT_EQ(Text(22, 2, 38), Repeat(light, 5) + Repeat(doubled, 5) + " Last Ten Callers " +
                                   Repeat(doubled, 5) + Repeat(light, 5));
    ExpectColour(22, 2, 10, 12);
    ExpectColour(33, 2, 16, 11);
    ExpectColour(50, 2, 10, 12);
    EXPECT_EQ(Text(5, 5, 71), Repeat(light, 71));
    EXPECT_EQ(Text(5, 7, 71), Repeat(light, 71));
    ExpectColour(5, 5, 71, 5);
    ExpectColour(5, 7, 71, 5);
    EXPECT_EQ(Text(1, 6, 80),
              "       User's Name           City/State         Logged On    Baud Rate" +
                  std::string(10, ' '));
    ExpectColour(8, 6, 63, 13);
    // The list fills rows 8 to 17. With no earlier callers, nine lines stay empty and the new one
    // is the tenth.
    for (int row = 8; row <= 16; ++row) {
        EXPECT_EQ(Text(1, row, 80), std::string(80, ' ')) << "row " << row;
    }
    EXPECT_EQ(Text(1, 17, 72),
              "      JANE_DOE              Portland, OR           12:34       33600    ");
    ExpectColour(7, 17, 60, 14);
    EXPECT_EQ(Text(17, 21, 28), "Press <ENTER> To Continue...");
    ExpectColour(17, 21, 28, 11);
    EXPECT_EQ(Text(17, 23, 12), "lastcallers "); // and the version
    ExpectColour(17, 23, 12, 7);

    SendKeys(pane, "x");
    EXPECT_EQ(WaitForExit(pane), 0);
    screen = CapturePane(pane);
    // The prompt covered columns 17 to 44. These 34 cells from column 11 also end at 44, so the 13
    // trailing blanks prove that its remainder was erased.
    EXPECT_EQ(Text(11, 21, 34), " Please wait a sec..." + std::string(13, ' '));
    ExpectColour(12, 21, 20, 10);
}

TEST_F(RecorderScreen, ExtendedKeyEndsTheWaitWithBothCodesDiscarded) {
    // Equal levels, 5 and 5, keep the caller off the list, but the screen is still drawn and still
    // waits for a key.
    pane = StartInPane(BuiltProgram("recorder") + " A 1 2 5 5", directory, {"LANG=C"});
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue..."));
    SendKeys(pane, "F1");
    EXPECT_EQ(WaitForExit(pane), 0);
    EXPECT_TRUE(WaitForText(pane, "Please wait a sec..."));
}

TEST_F(RecorderScreen, CtrlCEndsTheWaitWithStatus255) {
    pane = StartInPane(BuiltProgram("recorder") + " A 1 2 5 5", directory, {"LANG=C.UTF-8"});
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue..."));
    SendKeys(pane, "C-c");
    EXPECT_EQ(WaitForExit(pane), 255);
    EXPECT_TRUE(WaitForText(pane, "^C"));
}

// Another node holds the list's lock: the caller is told that the list is
// busy while the recorder waits, and sees the list with the new caller once
// the other node is done.
TEST_F(RecorderScreen, AWaitForTheListSaysSoAndEndsWhenTheOtherNodeIsDone) {
    WriteBytes(directory + "/LAST.DAT", NumberedLines(10));
    WriteBytes(directory + "/LAST.LCK", "");
    // The lock must be held before the recorder starts, or it could record at once and never show
    // the busy message.
    ClassicLockHolder otherNode(directory + "/LAST.LCK", 0, 1);
    pane = StartInPane(BuiltProgram("recorder") + " JANE_DOE 12:34 33600 10 100", directory,
                       {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(WaitForText(pane, "LAST.DAT is busy on another node - please wait..."));
    // Index 20 and offset 16 are row 21, column 17: the place where the prompt appears later.
    EXPECT_EQ(CaptureText(pane)[20].substr(16, 49),
              "LAST.DAT is busy on another node - please wait...");
    otherNode.LetGo();
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue..."));
    screen = CapturePane(pane);
    EXPECT_EQ(Text(1, 8, 6), "line 2");
    EXPECT_EQ(Text(7, 17, 8), "JANE_DOE");
    EXPECT_EQ(Text(17, 21, 28), "Press <ENTER> To Continue...");
    for (int row : {19, 20}) {
        EXPECT_EQ(Text(1, row, 80), std::string(80, ' ')) << "row " << row;
    }
    SendKeys(pane, "x");
    EXPECT_EQ(WaitForExit(pane), 0);
    EXPECT_NE(ReadBytes(directory + "/LAST.DAT").find("JANE_DOE"), std::string::npos);
}

} // namespace
