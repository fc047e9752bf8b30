#include "recorder/command_line.h"

#include <gtest/gtest.h>

namespace {

struct LevelCase {
    const char* text;
    int16_t level;
    const char* rule;
};

TEST(ParseLevel, ReadsDecimalAndHexadecimalAndGivesZeroOnAnyFailure) {
    const LevelCase cases[] = {
        {"$1F", 31, "hexadecimal after a dollar sign"},
        {"$1f", 31, "hexadecimal digits of either case"},
        {"-5", -5, "a minus sign negates"},
        {"+7", 7, "a plus sign is taken"},
        {"  12", 12, "leading spaces are skipped"},
        {"40000", -25536, "the low 16 bits, read as signed"},
        {"65535", -1, "the low 16 bits, read as signed"},
        {"2147483647", -1, "the largest decimal value"},
        {"2147483648", 0, "decimal values of 2^31 or more fail"},
        {"-2147483648", 0, "decimal values of 2^31 or more fail, signed too"},
        {"$FFFFFFFF", -1, "hexadecimal up to 32 bits"},
        {"-$10", -16, "a sign before the dollar sign"},
        {"$100000000", 0, "hexadecimal of more than 32 bits fails"},
        {"12a", 0, "every character must be used"},
        {"abc", 0, "letters fail"},
        {"", 0, "empty fails"},
        {"   ", 0, "empty after the spaces fails"},
        {"-", 0, "a sign alone fails"},
        {"$", 0, "a dollar sign alone fails"},
        {"+-5", 0, "one sign only"},
        {"12 ", 0, "only leading spaces are skipped"},
        {"\t12", 0, "only code 32 is skipped"},
        {"$G", 0, "G is no hexadecimal digit"},
    };
    for (const LevelCase& c : cases) {
        EXPECT_EQ(ParseLevel(c.text), c.level) << '"' << c.text << "\": " << c.rule;
    }
}

struct SplitCase {
    const char* tail;
    std::vector<std::string> parameters;
};

TEST(SplitCommandTail, CutsAtEveryControlCodeAndBlankWithoutQuoting) {
    const SplitCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"JOHN 10:15 2400 10 50", {"JOHN", "10:15", "2400", "10", "50"}},
        {"  JOHN   10:15\t2400\x01"
         "10\x1F"
         "50",
         {"JOHN", "10:15", "2400", "10", "50"}},
        {"\"JOHN DOE\" x", {"\"JOHN", "DOE\"", "x"}},
        {"a\x7F"
         "b",
         {"a\x7F"
          "b"}}, // 7Fh is above 32: an ordinary character
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitCommandTail(c.tail), c.parameters) << '"' << c.tail << '"';
    }
}

TEST(SplitCommandTail, NameOfTwoWordsMovesEveryLaterParameterOnePlace) {
    std::vector<std::string> p = SplitCommandTail("JOHN DOE 10:15 2400 10 50");
    EXPECT_EQ(Parameter(p, 2), "DOE");
    EXPECT_EQ(Parameter(p, 3), "10:15");
    EXPECT_EQ(ParseLevel(Parameter(p, 4)), 2400);
    EXPECT_EQ(ParseLevel(Parameter(p, 5)), 10);
}

TEST(SplitCommandTail, MissingParametersAreEmpty) {
    std::vector<std::string> p = SplitCommandTail("ONE");
    EXPECT_EQ(Parameter(p, 1), "ONE");
    EXPECT_EQ(Parameter(p, 2), "");
    EXPECT_EQ(Parameter(p, 5), "");
    EXPECT_EQ(Parameter(p, 0), "");
}

} // namespace
