// The quick start as a new user meets it: tools/demo.sh run in a real
// terminal from a copy of the checkout on a long path, builds the programs
// there, records one caller per run and ends at a key.
#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int BuildSeconds = 240; // configuring and building the three programs
constexpr size_t LongPath = 60;

// The checkout's files without its build trees and version control.
void CopyCheckout(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("build") || name == ".git") {
            continue;
        }
        fs::copy(entry.path(), to / name, fs::copy_options::recursive);
    }
}

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::stringstream stream(bytes);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string Padded(std::string text, size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

class Demo : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxAvailable()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        directory = MakeTempDirectory();
        checkout = directory + "/home/sysop-with-a-long-name/projects/door-programs/lastcallers";
        ASSERT_GT(checkout.size(), LongPath);
        CopyCheckout(LASTCALLERS_SOURCE_DIR, checkout);
    }
    void TearDown() override {
        if (!directory.empty()) {
            StopPane(pane);
            RemoveTree(directory);
        }
    }

    // Runs the demo with arguments, types a key at the list and returns the
    // last line of LAST.DAT.
    std::string Call(const std::string& arguments, int seconds) {
        StopPane(pane);
        pane = StartInPane("tools/demo.sh " + arguments, checkout, {"LC_ALL=C.UTF-8"});
        EXPECT_TRUE(WaitForText(pane, "Press <ENTER> To Continue...", seconds))
            << Screen() << "\n--- build-demo/sample-bbs:\n"
            << ReadBytes(checkout + "/build-demo/sample-bbs/LAST.DAT");
        SendKeys(pane, "x");
        EXPECT_EQ(WaitForExit(pane), 0) << Screen();
        std::vector<std::string> lines =
            Lines(ReadBytes(checkout + "/build-demo/sample-bbs/LAST.DAT"));
        EXPECT_EQ(lines.size(), 10u);
        return lines.empty() ? std::string() : lines.back();
    }
    std::string Screen() {
        std::string text;
        for (const std::string& row : CaptureText(pane)) {
            text += row + "\n";
        }
        return text;
    }

    std::string directory;
    std::string checkout;
    TmuxPane pane;
};

TEST_F(Demo, RecordsEachCallerWithACityOfTheirOwnFromALongCheckoutPath) {
    std::string first = Call("", BuildSeconds);
    EXPECT_TRUE(first.starts_with("      JANE_DOE ")) << first;
    EXPECT_NE(first.find(" Portland, OR "), std::string::npos) << first;

    // The demo's build has no tests and never looks for GoogleTest, so a
    // machine without it runs the demo.
    std::string cache = ReadBytes(checkout + "/build-demo/CMakeCache.txt");
    EXPECT_NE(cache.find("LASTCALLERS_TESTS:BOOL=OFF"), std::string::npos);
    EXPECT_EQ(cache.find("GTest_DIR"), std::string::npos);
    EXPECT_EQ(cache.find("GTEST_"), std::string::npos);

    std::string second = Call("", 30);
    EXPECT_TRUE(second.starts_with("      JOHN_SMITH ")) << second;
    EXPECT_NE(second.find(" Rochester, NY "), std::string::npos) << second;

    // A sample user called by name brings that user's city.
    std::string named = Call("LEE_CHEN 23:59 2400 10 100", 30);
    EXPECT_EQ(named, ListedCallerLine("LEE_CHEN", "Vancouver, BC", "23:59", "2400") + "\r");

    // Through a drop file the next user comes with the full name and city.
    std::string dropped = Call("--dropfile", 30);
    EXPECT_EQ(dropped.substr(0, CallerLineIndent), std::string(CallerLineIndent, ' ')) << dropped;
    EXPECT_EQ(ListedField(dropped, NameField).find('_'), std::string::npos) << dropped;
    EXPECT_NE(ListedField(dropped, NameField).find(' '), std::string::npos) << dropped;
    EXPECT_EQ(dropped.substr(dropped.size() - 10), Padded("33600", 9) + "\r") << dropped;
}

// A sysop's first try of a script: its help, or a mistyped option, shows the
// usage before anything is built, and records no caller named after it.
TEST_F(Demo, AnOptionIsNeverRecordedAsACaller) {
    struct Case {
        std::string Option;
        int Status;
    };
    for (const Case& c : {Case{"--help", 0}, Case{"-h", 0}, Case{"--drop-file", 1}}) {
        SCOPED_TRACE(c.Option);
        ProgramRun run = RunProgram({checkout + "/tools/demo.sh", c.Option}, checkout);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Output.find("usage: tools/demo.sh [NAME [LOGON [SPEED [LEVEL [EXEMPT]]]]]\n"
                                  "       tools/demo.sh --dropfile\n"),
                  std::string::npos)
            << run.Output;
        EXPECT_FALSE(fs::exists(checkout + "/build-demo")) << run.Output;
    }
}

} // namespace
