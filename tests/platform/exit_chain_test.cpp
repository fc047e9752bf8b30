#include "platform/console/console.h"
#include "platform/machine/dos_errors.h"
#include "platform/machine/exit_chain.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <unistd.h>

namespace {

// Three modules' end-of-program handlers, each passing the chain on first.
ExitHandler BeforeFirst, BeforeSecond, BeforeThird;

void FirstHandler() {
    RestoreExitHandler(BeforeFirst);
    std::fputs("first;", stderr);
}

void SecondHandler() {
    RestoreExitHandler(BeforeSecond);
    std::fputs("second;", stderr);
}

void ThirdHandler() {
    RestoreExitHandler(BeforeThird);
    std::fputs("third;", stderr);
}

// A handler whose own work fails and ends the program once more.
void FailingSecondHandler() {
    RestoreExitHandler(BeforeSecond);
    std::fputs("second;", stderr);
    Halt(9);
}

void InstallHandlers(ExitHandler second = SecondHandler) {
    InitConsole(-1, -1);
    BeforeFirst = InstallExitHandler(FirstHandler);
    BeforeSecond = InstallExitHandler(second);
    BeforeThird = InstallExitHandler(ThirdHandler);
}

TEST(ExitChainDeathTest, EveryEndRunsTheHandlersLastInstalledFirst) {
    struct Case {
        const char* what;
        std::function<void()> end;
        int status;
    } cases[] = {
        {"normal end", [] { Halt(0); }, 0},
        {"stop", [] { Halt(2); }, 2},
        {"run-time error", [] { RunError(101); }, 101},
        {"Ctrl-Break",
         [] {
             std::raise(SIGINT);
             CheckBreak();
         },
         255},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                InstallHandlers();
                c.end();
            },
            ::testing::ExitedWithCode(c.status), "^third;second;first;")
            << c.what;
    }
}

TEST(ExitChainDeathTest, AnEndInsideAHandlerStillRunsTheRestOnce) {
    EXPECT_EXIT(
        {
            InstallHandlers(FailingSecondHandler);
            Halt(0);
        },
        ::testing::ExitedWithCode(9), "^third;second;first;$");
}

// A Ctrl-Break (or hang-up) that comes while the program is already ending
// does not take over the end: the report is written and the status is the
// end's own.
TEST(ExitChainDeathTest, PendingBreakKeepsTheStatusOfTheEndUnderWay) {
    struct Case {
        const char* what;
        std::function<void()> end;
        int status;
    } cases[] = {
        {"run-time error", [] { RunError(101); }, 101},
        {"stop", [] { Halt(2); }, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                InitConsole(-1, -1);
                BeforeFirst = InstallExitHandler([] {
                    RestoreExitHandler(BeforeFirst);
                    std::raise(SIGHUP);
                    WriteText("closing"); // output acts on a pending break
                    std::fputs("handler;", stderr);
                });
                c.end();
            },
            ::testing::ExitedWithCode(c.status), "^handler;$")
            << c.what;
    }
}

TEST(ExitChainDeathTest, RunErrorWritesItsReportThroughTheConsole) {
    std::string directory = MakeTempDirectory();
    std::string output = directory + "/console";
    EXPECT_EXIT(
        {
            InitConsole(-1, open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
            RunError(203);
        },
        ::testing::ExitedWithCode(203), "");
    std::ifstream in(output, std::ios::binary);
    std::string shown(std::istreambuf_iterator<char>(in), {});
    // The renderer moves over blank cells instead of writing them.
    std::string text = std::regex_replace(shown, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), " ");
    EXPECT_TRUE(
        std::regex_search(text, std::regex("Runtime +error +203 +at +[0-9A-F]{4}:[0-9A-F]{4}\\.")))
        << shown;
    RemoveTree(directory);
}

// StopOnError lets 0 pass and reports any other error at the place of its
// own call, so that two failing steps never share a place.
const unsigned StopLine = __LINE__ + 3;
void StopAtKnownLine() {
    StopOnError(ErrNone);
    StopOnError(ErrAccessDenied);
}

TEST(ExitChainDeathTest, StopOnErrorReportsThePlaceOfItsCall) {
    std::string directory = MakeTempDirectory();
    std::string output = directory + "/console";
    EXPECT_EXIT(
        {
            InitConsole(-1, open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
            StopAtKnownLine();
        },
        ::testing::ExitedWithCode(ErrAccessDenied), "");
    std::ifstream in(output, std::ios::binary);
    std::string shown(std::istreambuf_iterator<char>(in), {});
    char report[48];
    std::snprintf(report, sizeof report, "Runtime +error +005 +at +[0-9A-F]{4}:%04X\\.", StopLine);
    std::string text = std::regex_replace(shown, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), " ");
    EXPECT_TRUE(std::regex_search(text, std::regex(report))) << shown;
    RemoveTree(directory);
}

TEST(RunErrorReportTest, NumberInThreeDigitsAndThePlaceInHex) {
    struct Case {
        uint16_t code;
        uint32_t place;
        const char* report;
    } cases[] = {
        {2, 0x0000'0000, "Runtime error 002 at 0000:0000.\r\n"},
        {101, 0x1A2B'00FF, "Runtime error 101 at 1A2B:00FF.\r\n"},
        {203, 0xFFFF'FFFF, "Runtime error 203 at FFFF:FFFF.\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRunErrorReport(c.code, c.place), c.report);
    }
}

} // namespace
