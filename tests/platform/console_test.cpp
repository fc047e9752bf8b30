// The screen model: writing, wrapping, scrolling, colours and the cursor.
#include "platform/console/console.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Position {
    int Column;
    int Row;
};

struct ExpectedCell {
    Position At;
    char Char;
};

struct WriteCase {
    const char* Name;
    Position Start;
    std::string Text;
    Position End;
    std::vector<ExpectedCell> Cells;
};

// Every row carries a marker at column 40 ('A' on row 1 ... 'Y' on row 25), so
// that a scroll shows as the markers moving up.
void DrawRowMarkers() {
    for (int row = 1; row <= ScreenRows; ++row) {
        MoveCursor(40, row);
        WriteText(std::string(1, char('A' + row - 1)));
    }
}

const WriteCase WriteCases[] = {
    {"PlainText", {3, 2}, "abc", {6, 2}, {{{3, 2}, 'a'}, {{5, 2}, 'c'}}},
    {"WrapsPastColumn80", {79, 3}, "abc", {2, 4}, {{{79, 3}, 'a'}, {{80, 3}, 'b'}, {{1, 4}, 'c'}}},
    {"EightyCharactersEndOnTheNextRow", {1, 17}, std::string(80, 'x'), {1, 18}, {{{80, 17}, 'x'}}},
    {"CarriageReturnGoesToColumn1", {5, 2}, "ab\rc", {2, 2}, {{{1, 2}, 'c'}, {{6, 2}, 'b'}}},
    {"LineFeedKeepsTheColumn", {5, 2}, "x\ny", {7, 3}, {{{5, 2}, 'x'}, {{6, 3}, 'y'}}},
    {"BackspaceStopsAtColumn1", {2, 2}, "\b\b\bq", {2, 2}, {{{1, 2}, 'q'}}},
    {"BackspaceThenOverwrite", {1, 2}, "ab\bc", {3, 2}, {{{2, 2}, 'c'}}},
    {"BellTakesNoCell", {1, 2}, "a\ab", {3, 2}, {{{2, 2}, 'b'}}},
    {"OtherControlCodesAreCells",
     {1, 2},
     std::string("\x00\x1b\x7f\x01", 4),
     {5, 2},
     {{{1, 2}, '\x00'}, {{2, 2}, '\x1b'}, {{3, 2}, '\x7f'}, {{4, 2}, '\x01'}}},
    {"LastCellScrollsTheScreen",
     {80, 25},
     "Z",
     {1, 25},
     {{{80, 24}, 'Z'}, {{40, 1}, 'B'}, {{40, 24}, 'Y'}, {{40, 25}, ' '}}},
    {"LineFeedOnTheLastRowScrolls",
     {7, 25},
     "\n\nq",
     {8, 25},
     {{{40, 1}, 'C'}, {{40, 23}, 'Y'}, {{40, 24}, ' '}, {{7, 25}, 'q'}}},
    {"CarriageReturnLineFeed", {9, 6}, "a\r\nb", {2, 7}, {{{9, 6}, 'a'}, {{1, 7}, 'b'}}},
};

class ScreenWriteTest : public testing::TestWithParam<std::tuple<WriteCase, bool>> {};

TEST_P(ScreenWriteTest, LandsInTheModel) {
    const auto& [test, directWrites] = GetParam();
    InitConsole(-1, -1);
    DrawRowMarkers();
    DirectWrites = directWrites;
    MoveCursor(test.Start.Column, test.Start.Row);
    WriteText(test.Text);
    EXPECT_EQ(CursorColumn(), test.End.Column);
    EXPECT_EQ(CursorRow(), test.End.Row);
    for (const ExpectedCell& expected : test.Cells) {
        EXPECT_EQ(ScreenCell(expected.At.Column, expected.At.Row).Char, uint8_t(expected.Char))
            << "at " << expected.At.Column << "," << expected.At.Row;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenWriteTest,
                         testing::Combine(testing::ValuesIn(WriteCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_Direct" : "_Bios");
                         });

std::vector<Cell> Snapshot() {
    std::vector<Cell> cells;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            cells.push_back(ScreenCell(column, row));
        }
    }
    return cells;
}

bool SameCells(const std::vector<Cell>& a, const std::vector<Cell>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Char != b[i].Char || a[i].Attr != b[i].Attr) {
            return false;
        }
    }
    return a.size() == b.size();
}

// A busy screen: colours, wraps, scrolls, a clear in a colour.
std::vector<Cell> DrawBusyScreen(bool directWrites) {
    InitConsole(-1, -1);
    DirectWrites = directWrites;
    for (int line = 0; line < 40; ++line) {
        SetTextColor(line % 32);
        WriteText(std::string(size_t(37 + line), char('a' + line % 26)));
        WriteLineEnd();
    }
    SetTextColor(3);
    MoveCursor(70, 25);
    WriteText("over the end of the screen");
    return Snapshot();
}

TEST(ScreenModelTest, BothWritePathsGiveTheSameScreen) {
    std::vector<Cell> direct = DrawBusyScreen(true);
    Position directCursor{CursorColumn(), CursorRow()};
    std::vector<Cell> bios = DrawBusyScreen(false);
    EXPECT_TRUE(SameCells(direct, bios));
    EXPECT_EQ(CursorColumn(), directCursor.Column);
    EXPECT_EQ(CursorRow(), directCursor.Row);
}

TEST(ScreenModelTest, ScrolledInRowAndClearedScreenTakeTheCurrentAttribute) {
    InitConsole(-1, -1);
    SetTextColor(12);
    MoveCursor(1, 25);
    WriteLineEnd();
    EXPECT_EQ(ScreenCell(1, 25).Attr, 0x0C);
    EXPECT_EQ(ScreenCell(80, 25).Attr, 0x0C);
    EXPECT_EQ(ScreenCell(1, 24).Attr, StartAttribute);

    SetTextColor(20);
    MoveCursor(30, 9);
    ClearScreen();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    for (int row : {1, 13, 25}) {
        EXPECT_EQ(ScreenRowText(row), std::string(80, ' '));
        EXPECT_EQ(ScreenCell(80, row).Attr, 0x84);
    }
}

TEST(ScreenModelTest, WritesInTheCurrentAttribute) {
    InitConsole(-1, -1);
    SetTextColor(10);
    WriteText("a");
    SetTextColor(29);
    WriteText("b");
    EXPECT_EQ(ScreenCell(1, 1).Attr, 0x0A);
    EXPECT_EQ(ScreenCell(2, 1).Attr, 0x8D);
    EXPECT_EQ(ScreenCell(3, 1).Attr, StartAttribute);
}

struct ColorCase {
    std::vector<int> Values;
    uint8_t Attribute;
};

TEST(ScreenModelTest, SetTextColorKeepsTheBackgroundAndFoldsHighValuesIntoBlink) {
    const ColorCase cases[] = {
        {{12}, 0x0C},    {{0}, 0x00},      {{15}, 0x0F},  {{16}, 0x80},
        {{20}, 0x84},    {{31}, 0x8F},     {{255}, 0x8F}, {{300}, 0x8C},
        {{20, 5}, 0x05}, {{14, 17}, 0x81}, {{128}, 0x80},
    };
    for (const ColorCase& test : cases) {
        InitConsole(-1, -1);
        for (int value : test.Values) {
            SetTextColor(value);
        }
        EXPECT_EQ(TextAttribute(), test.Attribute) << "last value " << test.Values.back();
    }
}

TEST(ScreenModelTest, MoveCursorOutsideTheScreenLeavesTheCursor) {
    InitConsole(-1, -1);
    MoveCursor(10, 12);
    for (Position outside : {Position{0, 1}, Position{81, 1}, Position{1, 0}, Position{1, 26},
                             Position{-3, -3}, Position{80, 26}}) {
        MoveCursor(outside.Column, outside.Row);
        EXPECT_EQ(CursorColumn(), 10);
        EXPECT_EQ(CursorRow(), 12);
    }
    MoveCursor(80, 25);
    EXPECT_EQ(CursorColumn(), 80);
    EXPECT_EQ(CursorRow(), 25);
}

TEST(ScreenModelTest, InitTakesTheStartState) {
    InitConsole(-1, -1);
    DirectWrites = false;
    SetTextColor(30);
    MoveCursor(40, 20);
    WriteText("left over");
    InitConsole(-1, -1);
    EXPECT_TRUE(DirectWrites);
    EXPECT_EQ(TextAttribute(), StartAttribute);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(ScreenRowText(20), std::string(80, ' '));
    EXPECT_EQ(ScreenCell(40, 20).Attr, StartAttribute);
}

} // namespace
