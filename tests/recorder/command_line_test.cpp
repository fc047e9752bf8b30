#include "recorder/command_line.h"

#include <gtest/gtest.h>

namespace {

struct LevelCase {
    const char* text;
    int16_t level;
};

TEST(ParseLevel, ReadsDecimalAndHexadecimalAndGivesZeroOnAnyFailure) {
    const LevelCase cases[] = {
        {"$1F", 31},        {"$1f", 31},        {"-5", -5},        {"+7", 7},         {"  12", 12},
        {"40000", -25536}, // the low 16 bits, read as signed
        {"65535", -1},      {"2147483647", -1}, {"2147483648", 0}, // decimal values of 2^31 or more
                                                                   // fail
        {"-2147483648", 0}, {"$FFFFFFFF", -1},  {"-$10", -16},     {"$100000000", 0}, // more than
                                                                                      // 32 bits
        {"12a", 0},         {"abc", 0},         {"", 0},           {"   ", 0},        {"-", 0},
        {"$", 0},           {"+-5", 0},         {"12 ", 0}, // only leading spaces are skipped
        {"\t12", 0},                                        // and only code 32
        {"$G", 0},
    };
    for (const LevelCase& c : cases) {
        EXPECT_EQ(ParseLevel(c.text), c.level) << '"' << c.text << '"';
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
