// The terminal renderer, read back through a small terminal that knows only
// the sequences the renderer may send and fails on anything else.
#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/console/terminal_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TerminalCell {
    std::string Glyph = " ";
    int Foreground = -1; // -1: the terminal's default
    bool Bold = false;
    bool Blink = false;
};

class ReadBackTerminal {
  public:
    explicit ReadBackTerminal(bool utf8) : utf8(utf8), cells(ScreenRows, Row(ScreenColumns)) {}

    void Feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            i = Step(bytes, i);
        }
    }
    const TerminalCell& At(int column, int row) const { return cells[row - 1][column - 1]; }
    int Column() const { return column; }
    int Row_() const { return row; }
    int Bells() const { return bells; }
    const std::vector<std::string>& Faults() const { return faults; }

  private:
    using Row = std::vector<TerminalCell>;

    size_t Step(const std::string& bytes, size_t i) {
        unsigned char byte = bytes[i];
        if (byte == 0x1B) {
            return Sequence(bytes, i);
        }
        if (byte == '\r' || byte == '\n' || byte == '\a') {
            column = byte == '\r' ? 1 : column;
            row = byte == '\n' ? row + 1 : row;
            bells += byte == '\a';
            return i + 1;
        }
        if (byte < 0x20 || byte == 0x7F) {
            faults.push_back("control byte " + std::to_string(byte));
            return i + 1;
        }
        size_t length = 1;
        if (utf8) {
            length = byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        }
        Put(bytes.substr(i, length));
        return i + length;
    }

    void Put(const std::string& glyph) {
        if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) {
            faults.push_back("glyph outside the screen");
            return;
        }
        TerminalCell& cell = cells[row - 1][column - 1];
        cell = pen;
        cell.Glyph = glyph;
        if (column < ScreenColumns) {
            ++column; // autowrap is off
        }
    }

    size_t Sequence(const std::string& bytes, size_t i) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            faults.push_back("ESC that starts no sequence");
            return i + 1;
        }
        size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) {
            ++end;
        }
        std::string parameters = bytes.substr(i + 2, end - i - 2);
        char final = end < bytes.size() ? bytes[end] : '?';
        Apply(parameters, final);
        return end + 1;
    }

    static std::vector<int> Numbers(const std::string& parameters) {
        std::vector<int> numbers;
        size_t start = 0;
        while (start <= parameters.size()) {
            size_t end = parameters.find(';', start);
            end = end == std::string::npos ? parameters.size() : end;
            numbers.push_back(std::atoi(parameters.substr(start, end - start).c_str()));
            start = end + 1;
        }
        return numbers;
    }

    void Apply(const std::string& parameters, char final) {
        if (final == 'H') {
            std::vector<int> at = Numbers(parameters);
            row = at[0] == 0 ? 1 : at[0];
            column = at.size() < 2 || at[1] == 0 ? 1 : at[1];
        } else if (final == 'J' && parameters == "2") {
            cells.assign(ScreenRows, Row(ScreenColumns));
        } else if ((final == 'h' || final == 'l') && (parameters == "?25" || parameters == "?7")) {
        } else if (final == 'm') {
            Sgr(Numbers(parameters));
        } else {
            faults.push_back("sequence " + parameters + final);
        }
    }

    void Sgr(const std::vector<int>& codes) {
        for (int code : codes) {
            if (code == 0) {
                pen = TerminalCell{};
            } else if (code == 1) {
                pen.Bold = true;
            } else if (code == 5) {
                pen.Blink = true;
            } else if (code >= 30 && code <= 37) {
                pen.Foreground = code - 30;
            } else {
                faults.push_back("SGR " + std::to_string(code));
            }
        }
    }

    bool utf8;
    std::vector<Row> cells;
    TerminalCell pen;
    int column = 1;
    int row = 1;
    int bells = 0;
    std::vector<std::string> faults;
};

// The console drawing into a file that the test reads back.
class RendererTest : public testing::TestWithParam<GlyphEncoding> {
  protected:
    void SetUp() override {
        file = std::tmpfile();
        InitConsole(-1, fileno(file));
        InitRenderer(fileno(file), GetParam());
    }
    void TearDown() override { std::fclose(file); }

    bool Utf8() const { return GetParam() == GlyphEncoding::Utf8; }

    // What was sent since the last call.
    std::string Sent() {
        std::string bytes;
        char chunk[4096];
        ssize_t got;
        while ((got = pread(fileno(file), chunk, sizeof chunk, off_t(readUpTo))) > 0) {
            bytes.append(chunk, size_t(got));
            readUpTo += size_t(got);
        }
        return bytes;
    }

    std::string ExpectedGlyph(uint8_t code) const {
        if (code == 0x00 || code == ' ') {
            return " ";
        }
        if (Utf8()) {
            char bytes[3];
            return std::string(bytes, Cp437ToUtf8(code, bytes));
        }
        if (GetParam() == GlyphEncoding::Cp437Terminal) {
            return std::string(1, char(Cp437SafeByte(code)));
        }
        return std::string(1, char(Cp437PlainByte(code)));
    }

    void ExpectTerminalShowsModel(const ReadBackTerminal& terminal, bool cursorToo = true) {
        static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        EXPECT_EQ(terminal.Faults(), std::vector<std::string>{});
        for (int row = 1; row <= ScreenRows; ++row) {
            for (int column = 1; column <= ScreenColumns; ++column) {
                const Cell& cell = ScreenCell(column, row);
                const TerminalCell& shown = terminal.At(column, row);
                std::string glyph = ExpectedGlyph(cell.Char);
                ASSERT_EQ(shown.Glyph, glyph) << "at " << column << "," << row;
                if (glyph != " ") {
                    int foreground = (cell.Attr & 0x0F) == 7 ? -1 : Ansi[cell.Attr & 7];
                    ASSERT_EQ(shown.Foreground, foreground) << "at " << column << "," << row;
                    ASSERT_EQ(shown.Bold, (cell.Attr & 0x08) != 0) << "at " << column << "," << row;
                    ASSERT_EQ(shown.Blink, (cell.Attr & 0x80) != 0)
                        << "at " << column << "," << row;
                }
            }
        }
        if (cursorToo) {
            EXPECT_EQ(terminal.Column(), CursorColumn());
            EXPECT_EQ(terminal.Row_(), CursorRow());
        }
    }

    std::FILE* file = nullptr;
    size_t readUpTo = 0;
};

// Every code that reaches a cell, in every colour with and without blink.
void DrawEveryCode() {
    for (int code = 0; code < 256; ++code) {
        if (code == 0x07 || code == 0x08 || code == 0x0A || code == 0x0D) {
            continue;
        }
        MoveCursor(1 + code % 32 * 2, 2 + code / 32);
        SetTextColor(code % 32);
        char c = char(code);
        WriteText(std::string_view(&c, 1));
    }
    SetTextColor(11);
    MoveCursor(5, 20);
    WriteText("ESC in text: \x1b[2J\x1b[41m\x1b]0;title\a done");
}

TEST_P(RendererTest, DrawsEveryCellAsTheModelHoldsIt) {
    DrawEveryCode();
    FlushConsole();
    ReadBackTerminal terminal(Utf8());
    std::string sent = Sent();
    EXPECT_EQ(sent.find("\x1b[H\x1b[2J"), sent.find("\x1b[2J") - 3) << "homes before clearing";
    terminal.Feed(sent);
    ExpectTerminalShowsModel(terminal);
    EXPECT_EQ(terminal.Bells(), 1);
}

TEST_P(RendererTest, LaterFlushesSendOnlyWhatChanged) {
    DrawEveryCode();
    FlushConsole();
    ReadBackTerminal terminal(Utf8());
    terminal.Feed(Sent());

    FlushConsole();
    EXPECT_EQ(Sent(), "");

    MoveCursor(60, 22);
    SetTextColor(14);
    WriteText("ok");
    FlushConsole();
    std::string change = Sent();
    EXPECT_LT(change.size(), 40u);
    EXPECT_EQ(change.find("\x1b[2J"), std::string::npos);
    terminal.Feed(change);
    ExpectTerminalShowsModel(terminal);

    // A scroll moves every row: the terminal follows without scrolling itself.
    MoveCursor(80, 25);
    WriteText("Z");
    WriteLineEnd();
    FlushConsole();
    terminal.Feed(Sent());
    ExpectTerminalShowsModel(terminal);
}

TEST_P(RendererTest, ShutdownLeavesTheCursorBelowTheDrawingOnce) {
    MoveCursor(3, 9);
    WriteText("lowest row");
    MoveCursor(20, 4);
    ShutdownConsole();
    std::string sent = Sent();
    std::string ending = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[9;1H\r\n";
    ASSERT_GE(sent.size(), ending.size());
    EXPECT_EQ(sent.substr(sent.size() - ending.size()), ending);
    ShutdownConsole();
    WriteText("after the end");
    FlushConsole();
    EXPECT_EQ(Sent(), "");
}

// What was written reaches the terminal even when a clear or a scroll wipes
// it before the next flush; clearing a screen the terminal already shows
// sends nothing.
TEST_P(RendererTest, TextAboutToBeWipedIsSentFirst) {
    ClearScreen();
    EXPECT_EQ(Sent(), "") << "a blank screen needs nothing before its clear";

    WriteText("LOCK Error 33 on file USER.SL2");
    ClearScreen();
    WriteText("next screen");
    FlushConsole();
    std::string sent = Sent();
    size_t report = sent.find("LOCK");
    EXPECT_NE(report, std::string::npos) << sent;
    EXPECT_LT(report, sent.find("next screen"));

    MoveCursor(1, 1);
    WriteText("top line");
    MoveCursor(1, 25);
    WriteLineEnd(); // row 1 leaves the screen
    FlushConsole();
    std::string scrolled = Sent();
    EXPECT_NE(scrolled.find("top line"), std::string::npos) << scrolled;
    ReadBackTerminal terminal(Utf8());
    terminal.Feed(sent + scrolled);
    ExpectTerminalShowsModel(terminal);
    FlushConsole();
    ClearScreen();
    EXPECT_EQ(Sent(), "") << "everything was shown already";
}

// A captured screen is a document (a bulletin file): every cell from a clear
// screen, none of the terminal's set-up or restore sequences, colours reset
// and a fresh line at its end; the terminal itself is drawn afresh afterwards.
TEST_P(RendererTest, ACapturedScreenHoldsEveryCellWithoutTerminalModes) {
    DrawEveryCode();
    MoveCursor(2, 3);
    std::string captured = CaptureScreenBytes(GetParam());
    EXPECT_EQ(captured.find("\x1b[?"), std::string::npos);
    EXPECT_EQ(captured.rfind("\x1b[0m\x1b[2J\x1b[H", 0), 0u);
    std::string ending = "\x1b[0m\x1b[20;1H\r\n";
    ASSERT_GE(captured.size(), ending.size());
    EXPECT_EQ(captured.substr(captured.size() - ending.size()), ending);
    ReadBackTerminal document(Utf8());
    document.Feed(captured);
    ExpectTerminalShowsModel(document, false);
    EXPECT_EQ(Sent(), "") << "a capture sends nothing to the terminal";

    FlushConsole();
    std::string redrawn = Sent();
    EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos);
    ReadBackTerminal terminal(Utf8());
    terminal.Feed(redrawn);
    ExpectTerminalShowsModel(terminal);
}

INSTANTIATE_TEST_SUITE_P(Encodings, RendererTest,
                         testing::Values(GlyphEncoding::Utf8, GlyphEncoding::RawCp437,
                                         GlyphEncoding::Cp437Terminal),
                         [](const auto& info) {
                             return info.param == GlyphEncoding::Utf8       ? "Utf8"
                                    : info.param == GlyphEncoding::RawCp437 ? "RawCp437"
                                                                            : "Cp437Terminal";
                         });

TEST(RendererOutputTest, AClosedTerminalStopsTheOutputQuietly) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    InitConsole(-1, ends[1]);
    WriteText("nobody reads this");
    FlushConsole();
    WriteText(std::string(20000, 'x'));
    ShutdownConsole();
    EXPECT_EQ(ScreenRowText(24), std::string(80, 'x'));
    close(ends[1]);
}

TEST(RendererOutputTest, LocaleDecidesTheEncoding) {
    const struct {
        const char* Lang;
        GlyphEncoding Encoding;
    } cases[] = {
        {"C.UTF-8", GlyphEncoding::Utf8},
        {"C", GlyphEncoding::RawCp437},
        {"POSIX", GlyphEncoding::RawCp437},
        {"xx_NOWHERE.UTF-8", GlyphEncoding::Utf8}, // not installed: the name tells
        {"xx_NOWHERE", GlyphEncoding::RawCp437},
        {"xx_NOWHERE.utf8@euro", GlyphEncoding::Utf8}, // the codeset named before a modifier
        {"C.ISO-8859-1", GlyphEncoding::RawCp437},
        {"xx_UTF8.ISO-8859-1", GlyphEncoding::RawCp437}, // the codeset decides, not the rest
    };
    for (const auto& test : cases) {
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", test.Lang, 1);
        EXPECT_EQ(LocaleGlyphEncoding(), test.Encoding) << test.Lang;
    }
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(LocaleGlyphEncoding(), GlyphEncoding::Utf8);
    unsetenv("LC_ALL");
}

// The names BBS packages set in TERM for a PC's ANSI terminal, in any case
// and with a variant after "-" or ".": each takes code page 437, over a
// UTF-8 locale too; LASTCALLERS_CHARSET still comes first.
TEST(RendererOutputTest, BbsTerminalNamesWinOverTheLocale) {
    const struct {
        const char* Term;
        bool Bbs;
    } cases[] = {
        {"ansi", true},        {"ANSI", true},    {"ansi-bbs", true},    {"Ansi-BBS", true},
        {"ansi.sys", true},    {"pc-ansi", true}, {"PC-ANSI", true},     {"pcansi", true},
        {"pcansi-25", true},   {"pc3", true},     {"ibmpc3", true},      {"syncterm", true},
        {"SyncTERM", true},    {"scoansi", true}, {"scoansi-new", true}, {"cp437", true},
        {"CP437", true},       {"cterm", true},   {"netrunner", true},   {"xterm", false},
        {"xterm-ansi", false}, {"pc", false},     {"ansix", false},      {"linux", false},
        {"", false},           {"vt100", false},  {"pcansix", false},    {"cp4370", false},
    };
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LASTCALLERS_CHARSET");
    for (const auto& test : cases) {
        EXPECT_EQ(NamesBbsTerminal(test.Term), test.Bbs) << test.Term;
        setenv("TERM", test.Term, 1);
        EXPECT_EQ(ChooseGlyphEncoding(),
                  test.Bbs ? GlyphEncoding::Cp437Terminal : GlyphEncoding::Utf8)
            << test.Term;
    }
    setenv("TERM", "pc-ansi", 1);
    setenv("LASTCALLERS_CHARSET", "utf8", 1);
    EXPECT_EQ(ChooseGlyphEncoding(), GlyphEncoding::Utf8);
    unsetenv("LASTCALLERS_CHARSET");
    unsetenv("TERM");
    unsetenv("LC_ALL");
}

} // namespace
