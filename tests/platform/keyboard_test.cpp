// Keys from the terminal's bytes, the line editor, end of input and
// Ctrl-Break.
#include "platform/console/console.h"
#include "platform/console/input_line.h"
#include "platform/machine/exit_chain.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A pipe standing in for the terminal: bytes typed, then (unless kept open)
// the end of input.
class TypedInput {
  public:
    explicit TypedInput(const std::string& bytes, bool keepOpen = false) {
        int ends[2];
        if (pipe(ends) != 0) {
            std::abort();
        }
        readEnd = ends[0];
        writeEnd = ends[1];
        Type(bytes);
        if (!keepOpen) {
            close(writeEnd);
            writeEnd = -1;
        }
        InitConsole(readEnd, -1);
        InitInputLine();
    }
    ~TypedInput() {
        if (writeEnd >= 0) {
            close(writeEnd);
        }
        close(readEnd);
    }
    void Type(const std::string& bytes) {
        if (write(writeEnd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
            std::abort();
        }
    }

  private:
    int readEnd = -1;
    int writeEnd = -1;
};

std::vector<int> TakeKeys(size_t count) {
    std::vector<int> keys;
    for (size_t i = 0; i < count; ++i) {
        keys.push_back(TakeKey());
    }
    return keys;
}

struct KeyCase {
    const char* Bytes;
    std::vector<int> Keys;
};

std::string Bytes(const char* text) {
    return text[0] == '\0' ? std::string(1, '\0') : std::string(text);
}

TEST(KeyboardTest, DecodesTerminalBytesIntoBiosKeys) {
    const KeyCase cases[] = {
        {"a", {'a'}},
        {"\r", {0x0D}},
        {"\x7f", {0x08}},
        {"\x08", {0x08}},
        {"", {0, 0x03}}, // a NUL byte: Ctrl-@
        {"\xe9", {0xE9}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"\x1b[1;5A\x1b[3;2~", {0, 0x48, 0, 0x53}},
        {"\x1bOH\x1b[H\x1b[1~\x1b[7~", {0, 0x47, 0, 0x47, 0, 0x47, 0, 0x47}},
        {"\x1bOF\x1b[F\x1b[4~\x1b[K", {0, 0x4F, 0, 0x4F, 0, 0x4F, 0, 0x4F}},
        {"\x1b[5~\x1b[V\x1b[6~\x1b[U", {0, 0x49, 0, 0x49, 0, 0x51, 0, 0x51}},
        {"\x1b[2~\x1b[@\x1b[3~", {0, 0x52, 0, 0x52, 0, 0x53}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
        {"\x1b[[A\x1b[[B\x1b[[E", {0, 0x3B, 0, 0x3C, 0, 0x3F}},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {0, 0x3F, 0, 0x40, 0, 0x41, 0, 0x42}},
        {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {0, 0x43, 0, 0x44, 0, 0x85, 0, 0x86}},
        {"\x1b", {0x1B}}, // a lone Esc at the end of input
        {"\x1bx", {0x1B, 'x'}},
        {"\x1b\x1b[A", {0x1B, 0, 0x48}},
        {"\x1b[99~q\x1b[Zr", {'q', 'r'}}, // sequences that are no key vanish
        {"\x1b[\x01z", {0x1B, '[', 0x01, 'z'}},
    };
    for (const KeyCase& test : cases) {
        TypedInput input(Bytes(test.Bytes));
        std::vector<int> expected = test.Keys;
        expected.push_back(0x0D); // then the end of input, as Enter
        EXPECT_EQ(TakeKeys(expected.size()), expected)
            << "bytes " << testing::PrintToString(std::string(test.Bytes));
        EXPECT_FALSE(KeyWaiting());
    }
}

TEST(KeyboardTest, KeyWaitingRemovesNothingAndCoversTheScanCode) {
    TypedInput input("\x1b[Bz", true);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(TakeKey(), 0);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(TakeKey(), 0x50);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(TakeKey(), 'z');
    EXPECT_FALSE(KeyWaiting()); // input still open, nothing typed: no wait
}

TEST(KeyboardTest, EscFollowedByAPauseIsEsc) {
    TypedInput input("\x1b", true);
    EXPECT_EQ(TakeKey(), 0x1B);
    input.Type("\x1bOB");
    EXPECT_EQ(TakeKeys(2), (std::vector<int>{0, 0x50}));
}

TEST(KeyboardTest, EndOfInputEndsEveryWaitAsEnter) {
    for (bool noInput : {false, true}) {
        TypedInput input("ab");
        if (noInput) {
            InitConsole(-1, -1);
        } else {
            EXPECT_TRUE(KeyWaiting());
            EXPECT_EQ(TakeKeys(2), (std::vector<int>{'a', 'b'}));
        }
        WaitForKeyPress();
        EXPECT_FALSE(KeyWaiting());
        EXPECT_EQ(TakeKeys(3), (std::vector<int>{0x0D, 0x0D, 0x0D}));
        EXPECT_EQ(ReadInputLine(), "");
    }
}

TEST(KeyboardTest, WaitForKeyPressReturnsWhenAKeyWaits) {
    TypedInput input("k", true);
    WaitForKeyPress();
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(TakeKey(), 'k');
}

struct LineCase {
    const char* Typed;
    std::string Line;
    std::string Shown; // row 1 of the screen, trailing blanks dropped
};

std::string ShownRow(int row) {
    std::string text = ScreenRowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ReadInputLineTest, EditsTheLine) {
    const LineCase cases[] = {
        {"hello\r", "hello", "hello"},
        {"abc\x7f\x7f"
         "d\r",
         "ad", "ad"},
        {"abc\x13\r", "ab", "ab"},
        {"\x08\x08x\r", "x", "x"},
        {"abc\x1bxy\r", "xy", "xy"},
        {"abc\x01q\r", "q", "q"},
        {"a\x02\x05\x0a\tb\r", "ab", "ab"},
        {"a\x1b[Ab\x1bOP\r", "ab", "ab"},
        {"\xe9\xc4 z\r", "\xe9\xc4 z", "\xe9\xc4 z"},
        {"no enter", "no enter", "no enter"},
        {"\x04\x06x\r", "x", "x"}, // no previous line yet
    };
    for (const LineCase& test : cases) {
        TypedInput input(test.Typed);
        EXPECT_EQ(ReadInputLine(), test.Line) << testing::PrintToString(std::string(test.Typed));
        EXPECT_EQ(ShownRow(1), test.Shown);
        EXPECT_EQ(CursorColumn(), 1); // Enter echoes CR LF
        EXPECT_EQ(CursorRow(), 2);
    }
}

TEST(ReadInputLineTest, StoresAtMost126Characters) {
    TypedInput input(std::string(130, 'w') + "\r");
    EXPECT_EQ(ReadInputLine(), std::string(126, 'w'));
    EXPECT_EQ(ShownRow(1) + ShownRow(2), std::string(126, 'w'));
}

TEST(ReadInputLineTest, CtrlDAndCtrlFBringBackThePreviousLine) {
    const struct {
        const char* Second;
        std::string Line;
    } cases[] = {
        {"\x04\x04\r", "he"},
        {"\x06\r", "hello"},
        {"x\x06\r", "xello"},
        {"\x04\x04\x04\x04\x04\x04\x04\r", "hello"},
        {"hello world\x04\r", "hello world"},
    };
    for (const auto& test : cases) {
        TypedInput input(std::string("hello\r") + test.Second);
        EXPECT_EQ(ReadInputLine(), "hello");
        EXPECT_EQ(ReadInputLine(), test.Line) << testing::PrintToString(std::string(test.Second));
    }
}

// Ctrl-Break: the program ends with status 255 through the handlers, after
// "^C" and a line end.
ExitHandler PreviousHandler = nullptr;

void ReportScreen() {
    RestoreExitHandler(PreviousHandler);
    std::fprintf(stderr, "handler ran, row above the cursor: %s\n",
                 ScreenRowText(CursorRow() - 1).c_str());
}

void RaiseAndThen(int signal, void (*next)()) {
    InitConsole(-1, -1);
    PreviousHandler = InstallExitHandler(ReportScreen);
    WriteText("drawn");
    std::raise(signal);
    next();
    std::fprintf(stderr, "still running\n");
    std::_Exit(0);
}

class BreakTest : public testing::TestWithParam<int> {};

TEST_P(BreakTest, EndsWithStatus255AfterOutput) {
    EXPECT_EXIT(RaiseAndThen(GetParam(), [] { WriteText("x"); }), testing::ExitedWithCode(255),
                "handler ran, row above the cursor: drawnx\\^C ");
}

TEST_P(BreakTest, EndsInsideTheKeyWait) {
    EXPECT_EXIT(RaiseAndThen(GetParam(),
                             [] {
                                 while (!KeyWaiting()) {
                                 }
                                 TakeKey();
                             }),
                testing::ExitedWithCode(255), "handler ran, row above the cursor: drawn\\^C ");
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakTest, testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT   ? "Interrupt"
                                    : info.param == SIGHUP ? "HangUp"
                                                           : "Terminate";
                         });

} // namespace
