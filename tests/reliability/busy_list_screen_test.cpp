// The recorder in a real terminal while another node keeps the list's lock
// for longer than the recorder waits (about 23 s): the caller is told to
// wait, then sees the list as it stands with the busy message, and the door
// ends only after a key, with the busy status.
#include "tests/support/file_bytes.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_paths.h"
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int ExitSharingFailed = 2;
constexpr int WaitBoundSeconds = 23;

TEST(BusyListScreen, AWaitThatGivesUpShowsTheListAndTheBusyMessageUntilAKey) {
    if (!TmuxAvailable()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    std::string directory = MakeTempDirectory();
    std::string make = BuiltProgram("make_sample_bbs") + " " + directory + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string before = NumberedLines(10);
    WriteBytes(directory + "/LAST.DAT", before);
    WriteBytes(directory + "/LAST.LCK", "");
    ClassicLockHolder otherNode(directory + "/LAST.LCK", 0, 1);

    TmuxPane pane = StartInPane(BuiltProgram("recorder") + " JANE_DOE 12:34 33600 10 100",
                                directory, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    EXPECT_TRUE(WaitForText(pane, "LAST.DAT is busy on another node - please wait..."));
    ASSERT_TRUE(WaitForText(pane, "LAST.DAT is busy on another node - caller not recorded",
                            WaitBoundSeconds + 10));
    ASSERT_TRUE(WaitForText(pane, "Press <ENTER> To Continue..."));
    std::vector<std::string> rows = CaptureText(pane);
    for (int entry = 1; entry <= 10; ++entry) {
        EXPECT_EQ(rows[7 + entry - 1].substr(0, 8),
                  ("line " + std::to_string(entry) + "  ").substr(0, 8))
            << "entry " << entry;
    }
    EXPECT_EQ(rows[18].substr(12, 55), "LAST.DAT is busy on another node - caller not recorded ");
    EXPECT_EQ(rows[20].substr(16, 28), "Press <ENTER> To Continue...");
    // The door waits for the caller's key, as after a recording.
    EXPECT_EQ(WaitForExit(pane, 1), -1);
    SendKeys(pane, "Enter");
    EXPECT_EQ(WaitForExit(pane), ExitSharingFailed);
    EXPECT_TRUE(WaitForText(pane, "Please wait a sec..."));
    EXPECT_EQ(ReadBytes(directory + "/LAST.DAT"), before);
    StopPane(pane);
    otherNode.LetGo();
    RemoveTree(directory);
}

} // namespace
