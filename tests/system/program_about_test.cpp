// --help and --version of the built programs: answered on standard output
// only when they are the whole command line, without touching the terminal,
// the keyboard or any file; every other command line keeps its meaning.
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

namespace {

class ProgramAboutTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override { directory = MakeTempDirectory(); }
    void TearDown() override { RemoveTree(directory); }
    std::string Program() { return BuiltProgram(GetParam()); }
    bool DirectoryEmpty() { return std::filesystem::is_empty(directory); }

    std::string directory;
};

TEST_P(ProgramAboutTest, HelpIsTheUsageOnStandardOutputAndNothingElse) {
    TerminalRun run = RunOnTerminal({Program(), "--help"}, directory, TypedBeforeStart("x\n"));
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Output.find("Usage: " + GetParam()), std::string::npos) << run.Output;
    // The manual page is installed under the installed program's name.
    EXPECT_NE(run.Output.find("See lastcallers-" + GetParam() + "(1)."), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("Exit status:"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos) << "no terminal control";
    EXPECT_EQ(run.InputLeft, "x\n") << "no key read";
    EXPECT_TRUE(run.ModesKept);
    EXPECT_EQ(run.Log, "");
    EXPECT_TRUE(DirectoryEmpty()) << "no file created";
}

TEST_P(ProgramAboutTest, VersionIsTheNameAndTheVersion) {
    ProgramRun run = RunProgram({Program(), "--version"}, directory);
    EXPECT_EQ(run.Status, 0);
    EXPECT_TRUE(std::regex_match(
        run.Output, std::regex(GetParam() + " \\(lastcallers\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << run.Output;
    EXPECT_TRUE(DirectoryEmpty()) << "no file created";

    TerminalRun onTerminal =
        RunOnTerminal({Program(), "--version"}, directory, TypedBeforeStart("x\n"));
    EXPECT_EQ(onTerminal.Status, 0);
    EXPECT_EQ(onTerminal.Output.find('\x1b'), std::string::npos);
    EXPECT_EQ(onTerminal.InputLeft, "x\n");
}

// Installed, the programs are lastcallers-recorder and lastcallers-viewer:
// --help and --version name the program as it was started, in every form of
// the synopsis.
TEST_P(ProgramAboutTest, HelpAndVersionNameTheProgramAsItWasStarted) {
    std::string links = MakeTempDirectory();
    std::string installed = links + "/lastcallers-" + GetParam();
    std::filesystem::create_symlink(Program(), installed);

    ProgramRun help = RunProgram({installed, "--help"}, directory);
    EXPECT_EQ(help.Status, 0);
    std::istringstream lines(help.Output);
    std::string line;
    int forms = 0;
    while (std::getline(lines, line)) {
        for (const char* start : {"Usage: ", "       "}) {
            if (line.starts_with(start + GetParam())) {
                ADD_FAILURE() << "the build's name in: " << line;
            }
            forms += line.starts_with(start + ("lastcallers-" + GetParam())) ? 1 : 0;
        }
    }
    EXPECT_GE(forms, 3) << help.Output;

    ProgramRun version = RunProgram({installed, "--version"}, directory);
    EXPECT_EQ(version.Status, 0);
    EXPECT_TRUE(std::regex_match(
        version.Output, std::regex("lastcallers-" + GetParam() + " \\(lastcallers\\) [0-9.]+\n")))
        << version.Output;
    RemoveTree(links);
}

// Under the build's name and the installed one, no line of --help is wider
// than an 80-column terminal takes without wrapping it, and a synopsis form
// goes on under its first word.
TEST_P(ProgramAboutTest, HelpFitsAnEightyColumnTerminalUnderBothNames) {
    std::string links = MakeTempDirectory();
    std::string installed = links + "/lastcallers-" + GetParam();
    std::filesystem::create_symlink(Program(), installed);
    for (const std::string& program : {Program(), installed}) {
        ProgramRun help = RunProgram({program, "--help"}, directory);
        std::string name = std::filesystem::path(program).filename();
        std::istringstream lines(help.Output);
        std::string line;
        bool afterForm = false;
        while (std::getline(lines, line)) {
            EXPECT_LE(line.size(), 79u) << name << ": " << line;
            bool form = line.starts_with("Usage: " + name) || line.starts_with("       " + name);
            if (afterForm && !form && line.starts_with("       ")) {
                EXPECT_EQ(line.find_first_not_of(' '), 8 + name.size()) << name << ": " << line;
            }
            afterForm = form || (afterForm && line.starts_with("       "));
        }
    }
    RemoveTree(links);
}

// Anything but the option alone is an ordinary command line: without LAST.CFG
// here, the program shows its LAST.CFG message and waits for Enter. The
// viewer takes every other "--" argument for a mistyped option: one line on
// standard error, status 1, no screen.
TEST_P(ProgramAboutTest, AnyOtherCommandLineKeepsItsMeaning) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"--help", "x"}, {"--version", "--help"}, {"-h"}, {"--HELP"}, {"-x"}, {"--help "}};
    for (const std::vector<std::string>& arguments : commandLines) {
        std::vector<std::string> argv{Program()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        TerminalRun run = RunOnTerminal(argv, directory, KeysTyped("\r\r"));
        EXPECT_EQ(run.Output.find("Usage:"), std::string::npos) << arguments[0];
        if (GetParam() == "viewer" && arguments[0].starts_with("--")) {
            EXPECT_EQ(run.Status, 1) << arguments[0];
            EXPECT_EQ(run.Output.find("LAST.CFG file"), std::string::npos) << arguments[0];
            EXPECT_EQ(run.Log.rfind("viewer: ", 0), 0u) << run.Log;
            EXPECT_EQ(run.Log.find('\n'), run.Log.size() - 1) << run.Log;
            continue;
        }
        EXPECT_EQ(run.Status, 0) << arguments[0];
        EXPECT_NE(run.Output.find("LAST.CFG file"), std::string::npos) << arguments[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramAboutTest, testing::Values("recorder", "viewer"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "recorder" ? "Recorder" : "Viewer";
                         });

// A caller may be named like an option: the recorder records "--help".
TEST(RecorderCommandLine, ACallerNamedLikeAnOptionIsRecorded) {
    std::string bbs = MakeTempDirectory();
    ASSERT_EQ(RunProgram({BuiltProgram("make_sample_bbs"), bbs}, bbs).Status, 0);
    ProgramRun run =
        RunProgram({BuiltProgram("recorder"), "--help", "12:00", "2400", "10", "100"}, bbs);
    EXPECT_EQ(run.Status, 0);
    std::string list = ReadBytes(bbs + "/LAST.DAT");
    EXPECT_NE(list.find("      --help "), std::string::npos) << list;
    RemoveTree(bbs);
}

} // namespace
