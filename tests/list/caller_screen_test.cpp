/*
 * Compares the whole text screen, characters and colours, with a model built by hand, and checks
 * the wait for a key. ExpectedScreen is that model: a test puts the frame, the prompt or closing
 * line and the list rows into it, runs the drawing code, and expects Differences to return an
 * empty string. The screen cases write or remove the list file and reset the console before each
 * run. KeyWaitTest instead connects the console's input to a pipe.
 */
#include "list/caller_screen.h"
#include "list/list_files.h"
#include "list/list_version.h"
#include "tests/list/list_fixture.h"

#include <unistd.h>

namespace {

// Where char is signed these two are negative; Put turns them back into 196 and 205 through
// uint8_t.
constexpr char Light = char(196);
constexpr char Double = char(205);

// The screen a test expects, cell by cell; what is not put stays blank in
// the start attribute.
class ExpectedScreen {
  public:
    // Column and row count from 1. Nothing wraps or is cut here, so text must end within its row;
    // a later Put replaces what an earlier one left.
    void Put(int column, int row, const std::string& text, uint8_t attr) {
        for (char c : text) {
            Cells[row - 1][column - 1] = Cell{uint8_t(c), attr};
            ++column;
        }
    }
    void Frame() {
        Put(22, 2, std::string(5, Light) + std::string(5, Double), 12);
        Put(33, 2, "Last Ten Callers", 11);
        Put(50, 2, std::string(5, Double) + std::string(5, Light), 12);
        Put(5, 5, std::string(71, Light), 5);
        Put(8, 6, "User's Name           City/State         Logged On    Baud Rate", 13);
        Put(5, 7, std::string(71, Light), 5);
        Put(17, 23, "lastcallers " + std::string(ListVersion), 7);
    }
    void Prompt() { Put(17, 21, "Press <ENTER> To Continue...", 11); }
    void ClosingLine() {
        // The blanks cover columns 11 to 44, where the 28 characters of the prompt end. They keep
        // attribute 11, which counts in the comparison, except where the message then covers
        // columns 12 to 31.
        Put(11, 21, std::string(34, ' '), 11);
        Put(12, 21, "Please wait a sec...", 10);
    }
    // Every cell that differs, as "column,row: char/attr".
    std::string Differences() const {
        std::string found;
        for (int row = 1; row <= ScreenRows; ++row) {
            for (int column = 1; column <= ScreenColumns; ++column) {
                const Cell& want = Cells[row - 1][column - 1];
                const Cell& got = ScreenCell(column, row);
                if (want.Char != got.Char || want.Attr != got.Attr) {
                    found += std::to_string(column) + "," + std::to_string(row) + ": " +
                             std::to_string(got.Char) + "/" + std::to_string(got.Attr) +
                             " instead of " + std::to_string(want.Char) + "/" +
                             std::to_string(want.Attr) + "\n";
                }
            }
        }
        return found;
    }

  private:
    Cell Cells[ScreenRows][ScreenColumns];
};

using CallerScreenTest = ListTest;

TEST_F(CallerScreenTest, TheFramePromptAndCreditStandWhereTheyBelong) {
    ClearScreen();
    DrawListFrame();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 8);
    DrawPromptAndCredit();
    ExpectedScreen expected;
    expected.Frame();
    expected.Prompt();
    EXPECT_EQ(expected.Differences(), "");
    EXPECT_EQ(CursorColumn(), 45);
    EXPECT_EQ(CursorRow(), 21);
}

struct Row {
    int Column;
    int Row;
    std::string Text;
    uint8_t Attr;
};

struct ScreenCase {
    const char* Name;
    std::string CallerName; // recorded when not empty, else only shown
    // When set, the list file is absent at the start and Bytes is not used.
    bool Missing;
    std::string Bytes;
    std::vector<Row> Rows;
};

std::string Tens() {
    std::string bytes;
    for (int i = 1; i <= 10; ++i) {
        bytes += "Entry " + std::to_string(i) + "\r\n";
    }
    return bytes;
}

// The colour belongs to the entry and not to its row: "Entry 2" has attribute 6 both on row 9 in
// TenRows(1) and on row 8 in TenRows(2). TenRows(2) is the list after its first entry has dropped
// out, with row 17 free for the new caller.
std::vector<Row> TenRows(int firstEntry) {
    std::vector<Row> rows;
    for (int entry = firstEntry; entry <= 10; ++entry) {
        rows.push_back(
            {1, 8 + entry - firstEntry, "Entry " + std::to_string(entry), uint8_t(entry + 4)});
    }
    return rows;
}

std::vector<Row> With(std::vector<Row> rows, const Row& more) {
    rows.push_back(more);
    return rows;
}

// The city, time and baud rate must be the ones the test passes to RecordAndShow. The layout comes
// from FormatCallerLine itself, so these cases check where the line lands and not its format.
std::string NewLine(const std::string& callerName) {
    return FormatCallerLine(callerName, "Town", "Today", "2400");
}

TEST_F(CallerScreenTest, TheFinishedScreensShowEveryEntryInItsColour) {
    const std::string thirty(30, 'N');
    const std::string seventy(70, 'N');
    const ScreenCase cases[] = {
        {"shown, fresh list", "", true, "", {{1, 8, "      ", 5}}},
        {"shown, ten lines", "", false, Tens(), TenRows(1)},
        // The lone LF goes one row down without a return to column 1, so
        // the rows below move down by one.
        {"shown, lone LF",
         "",
         false,
         "ab\ncd\r\nx\r\n",
         {{1, 8, "ab", 5}, {3, 9, "cd", 5}, {1, 10, "x", 6}}},
        {"recorded, fresh list", "New Caller", true, "", {{1, 17, NewLine("New Caller"), 14}}},
        {"recorded, ten lines", "New Caller", false, Tens(),
         With(TenRows(2), {1, 17, NewLine("New Caller"), 14})},
        // 80 characters fill row 17; the line end then leaves row 18 empty.
        {"recorded, 80 characters", thirty, true, "", {{1, 17, NewLine(thirty), 14}}},
        {"recorded, longer than 80",
         seventy,
         true,
         "",
         {{1, 17, NewLine(seventy).substr(0, 80), 14}, {1, 18, NewLine(seventy).substr(80), 14}}},
    };
    // 6 blanks, the name of 30 and fields of 23, 12 and 9 make exactly 80. The name of 70 makes
    // 120, so 40 characters go on to row 18.
    ASSERT_EQ(NewLine(thirty).size(), 80u);
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(ListPath());
        if (!c.Missing) {
            WriteBytes(ListPath(), c.Bytes);
        }
        // With no input connected, the wait for a key ends at once and the case runs through to
        // the closing line.
        InitConsole(-1, -1);
        WriteText("left from before");
        if (!c.CallerName.empty()) {
            RecordAndShow(c.CallerName, "Town", "Today", "2400");
        } else {
            ShowCallers();
        }
        ExpectedScreen expected;
        expected.Frame();
        expected.ClosingLine();
        for (const Row& row : c.Rows) {
            expected.Put(row.Column, row.Row, row.Text, row.Attr);
        }
        EXPECT_EQ(expected.Differences(), "");
        // The closing message starts in column 12 and has 20 characters, so the cursor stops in
        // column 32.
        EXPECT_EQ(CursorColumn(), 32);
        EXPECT_EQ(CursorRow(), 21);
        EXPECT_EQ(TextAttribute(), 10);
        EXPECT_FALSE(DirectWrites);
    }
}

// Keys fed through a pipe, the way a terminal hands them over.
class KeyWaitTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        ASSERT_EQ(pipe(Pipe), 0);
        InitConsole(Pipe[0], -1);
    }
    void TearDown() override {
        // The console lets go of the pipe before its descriptor is closed. The writing end may
        // already be closed by the test, which then sets it to -1 so that it is not closed twice.
        InitConsole(-1, -1);
        close(Pipe[0]);
        if (Pipe[1] >= 0) {
            close(Pipe[1]);
        }
        ListTest::TearDown();
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(write(Pipe[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    int Pipe[2] = {-1, -1};
};

TEST_F(KeyWaitTest, AnyKeyEndsTheWaitAndEveryPendingCodeIsDiscarded) {
    const struct {
        const char* Name;
        std::string Typed;
    } cases[] = {
        {"Enter", "\r"},
        {"a letter", "q"},
        {"several keys", "abc\r"},
        {"an extended key", "\x1b[A"},
        {"keys around an extended key", "x\x1b[6~y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The bytes are in the pipe before the wait begins, so WaitForKey finds them at once and
        // the test cannot hang on an empty pipe.
        Type(c.Typed);
        WaitForKey();
        EXPECT_FALSE(KeyWaiting());
        // Nothing of an extended key is left: the next key reads as itself.
        Type("z");
        EXPECT_EQ(TakeKey(), 'z');
    }
}

TEST_F(KeyWaitTest, TheEndOfInputEndsTheWait) {
    // This is the only writing end, so closing it makes a read of the pipe report the end of
    // input. That must end the wait without counting as a waiting key.
    close(Pipe[1]);
    Pipe[1] = -1;
    WaitForKey();
    EXPECT_FALSE(KeyWaiting());
}

} // namespace
