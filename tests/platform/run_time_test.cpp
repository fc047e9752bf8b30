#include "platform/run_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts the run time in a child process, away from the test's terminal,
// and tells by its exit status whether the command tail came out as expected.
void ExpectCommandTail(std::vector<std::string> arguments, const std::string& expected) {
    EXPECT_EXIT(
        {
            int nowhere = open("/dev/null", O_RDWR);
            dup2(nowhere, 0);
            dup2(nowhere, 1);
            std::vector<char*> argv;
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            InitRunTime(int(arguments.size()), argv.data());
            std::_Exit(CommandTail() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << expected;
}

TEST(RunTimeDeathTest, TheArgumentsFormTheCommandTail) {
    std::string longName(120, 'N');
    struct Case {
        std::vector<std::string> arguments;
        std::string tail;
    } cases[] = {
        {{"recorder"}, ""},
        {{"recorder", "JOHN", "12:00", "2400"}, "JOHN 12:00 2400"},
        {{"recorder", "JOHN SMITH", "", "10"}, "JOHN SMITH  10"},
        {{"recorder", longName, "12345678", "REST"}, longName + " 123456"},
    };
    for (const Case& c : cases) {
        ExpectCommandTail(c.arguments, c.tail);
    }
}

TEST(RunTimeTest, ASetCommandTailIsCutToTheDosLength) {
    SetCommandTail(std::string(200, 'x'));
    EXPECT_EQ(CommandTail(), std::string(MaxCommandTail, 'x'));
    SetCommandTail("JOHN 10 20");
    EXPECT_EQ(CommandTail(), "JOHN 10 20");
}

TEST(RunTimeTest, EnvironmentValuesAndUnsetNames) {
    setenv("LASTCALLERS_TEST_DUZEV", "C:\\SL", 1);
    EXPECT_EQ(GetEnvironment("LASTCALLERS_TEST_DUZEV"), "C:\\SL");
    unsetenv("LASTCALLERS_TEST_DUZEV");
    EXPECT_EQ(GetEnvironment("LASTCALLERS_TEST_DUZEV"), "");
}

} // namespace
