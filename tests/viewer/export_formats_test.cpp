// The exports of hostile lists: markup, references, quotes, terminal
// sequences, control codes and every byte from 80h up in names and cities.
// Each document must show them as glyphs, exactly in the cells the screen
// holds, and never as markup or as a control sequence.
#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/console.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"
#include "viewer/json_export.h"
#include "viewer/screen_export.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Range(int first, int last) {
    std::string bytes;
    for (int code = first; code <= last; ++code) {
        bytes += char(code);
    }
    return bytes;
}

struct HostileCaller {
    const char* What;
    std::string Name;
    std::string City;
};

// Each name and city fits its column. Line ends (CR) and Ctrl-Z cannot stand
// inside a line: the list's reading rules end the line or the text there.
std::vector<HostileCaller> HostileCallers() {
    return {
        {"markup", "<script>x</script>", "<b>Town</b><!--"},
        {"references", "&amp; &lt; &#60; A&B", "&nbsp;&"},
        {"quotes", "\"Dr\" O'Neil", "'x' \"y\" `z`"},
        {"terminal sequences", "\x1b[2J\x1b[31mRed\x1b[?25l",
         "\x1b]0;title\x1b\\\x1b"
         "c"},
        {"control codes", Range(0x01, 0x06) + Range(0x0B, 0x0C) + Range(0x0E, 0x19),
         Range(0x1B, 0x1F) + "\x7f" + std::string(1, '\0') + "end"},
        {"bytes 80h-95h", Range(0x80, 0x95), Range(0x96, 0xAC)},
        {"bytes ADh-D9h", Range(0xAD, 0xC2), Range(0xC3, 0xD9)},
        {"bytes DAh-FFh", Range(0xDA, 0xEF), Range(0xF0, 0xFF)},
    };
}

std::string Glyphs(std::string_view codes) {
    std::string text;
    for (char c : codes) {
        char bytes[3];
        text.append(bytes, Cp437ToUtf8(uint8_t(c), bytes));
    }
    return text;
}

std::string TrimmedGlyphs(std::string codes) {
    while (!codes.empty() && (codes.back() == ' ' || codes.back() == '\0')) {
        codes.pop_back();
    }
    return Glyphs(codes);
}

// The glyphs of a screen row, trailing blanks removed.
std::string RowGlyphs(int row) {
    return TrimmedGlyphs(ScreenRowText(row));
}

bool PythonAvailable() {
    return std::system("python3 -c pass >/dev/null 2>&1") == 0;
}

std::string RunFilter(const std::string& command, const std::string& input, int& status) {
    std::string inputPath = MakeTempDirectory();
    std::string file = inputPath + "/input";
    WriteBytes(file, input);
    std::string output;
    std::FILE* pipe = popen((command + " < '" + file + "'").c_str(), "r");
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, got);
    }
    status = pclose(pipe);
    RemoveTree(inputPath);
    return output;
}

class ExportFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        Directory = MakeTempDirectory();
        InitConsole(-1, -1);
    }
    void TearDown() override { RemoveTree(Directory); }

    // The list of the callers (oldest first) read back by the list's rules.
    ListReading Read(const std::vector<HostileCaller>& callers) {
        std::string bytes;
        for (const HostileCaller& caller : callers) {
            bytes += FormatCallerLine(caller.Name, caller.City, "12:00 a&b", "<28800>") + "\r\n";
        }
        WriteBytes(Directory + "/LAST.DAT", bytes);
        ListReading reading;
        EXPECT_EQ(PeekCallerLines(Directory + "/LAST.DAT", reading), ErrNone);
        return reading;
    }
    std::string Directory;
};

TEST_F(ExportFormats, JsonHoldsEachFieldAsItsGlyphs) {
    std::vector<HostileCaller> callers = HostileCallers();
    std::string json = ListAsJson(Read(callers));
    for (char c : json) {
        ASSERT_TRUE(uint8_t(c) >= 0x20 || c == '\n') << "a raw control code in the JSON";
    }
    nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << json;
    EXPECT_EQ(document["title"], "Last Ten Callers");
    ASSERT_EQ(document["callers"].size(), callers.size());
    for (size_t i = 0; i < callers.size(); ++i) {
        const nlohmann::json& caller = document["callers"][i];
        EXPECT_EQ(caller["name"], TrimmedGlyphs(callers[i].Name)) << callers[i].What;
        EXPECT_EQ(caller["city"], TrimmedGlyphs(callers[i].City)) << callers[i].What;
        EXPECT_EQ(caller["logon"], "12:00 a&b") << callers[i].What;
        EXPECT_EQ(caller["speed"], "<28800>") << callers[i].What;
    }
}

// Blank entries are left out; a field beyond the end of a short line is
// empty; the time is the list's, in UTC.
TEST_F(ExportFormats, JsonListsTheNonBlankEntriesOldestFirst) {
    ListReading reading;
    reading.Found = true;
    reading.ModifiedTime = 951782400 + 3723; // 2000-02-29 01:02:03 UTC
    reading.Lines[0] = "      ";
    reading.Lines[3] = "      Ann";
    reading.Lines[9] = std::string(6, ' ') + std::string(64, 'x');
    nlohmann::json document = nlohmann::json::parse(ListAsJson(reading), nullptr, false);
    EXPECT_EQ(document["updated"], "2000-02-29T01:02:03Z");
    ASSERT_EQ(document["callers"].size(), 2u);
    EXPECT_EQ(document["callers"][0],
              nlohmann::json({{"name", "Ann"}, {"city", ""}, {"logon", ""}, {"speed", ""}}));
    EXPECT_EQ(document["callers"][1]["speed"], "xxxxxxx"); // columns 64 to 70

    EXPECT_TRUE(nlohmann::json::parse(ListAsJson(ListReading{}))["updated"].is_null());
    EXPECT_EQ(Rfc3339Utc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Rfc3339Utc(-1), "1969-12-31T23:59:59Z");

    // RFC 3339 writes the years 0000 to 9999 only: any other time is null.
    EXPECT_EQ(Rfc3339Utc(-62167219200), "0000-01-01T00:00:00Z");
    EXPECT_EQ(Rfc3339Utc(253402300799), "9999-12-31T23:59:59Z");
    for (int64_t outside : {int64_t(-62167219201), int64_t(253402300800), int64_t(1000000000000000),
                            INT64_MIN, INT64_MAX}) {
        EXPECT_EQ(Rfc3339Utc(outside), "") << outside;
        reading.ModifiedTime = outside;
        EXPECT_TRUE(nlohmann::json::parse(ListAsJson(reading))["updated"].is_null()) << outside;
    }
}

// The page, read by a strict parser, holds 25 rows whose text and colours
// are the screen's cells; no caller text became an element.
TEST_F(ExportFormats, HtmlShowsTheScreenCellsAsText) {
    if (!PythonAvailable()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    std::vector<HostileCaller> callers = HostileCallers();
    DrawFinishedScreen(Read(callers).Lines);
    std::string page = ScreenAsHtml();
    EXPECT_EQ(page.find("<script"), std::string::npos);
    int status = 0;
    std::string parsed = RunFilter(
        "python3 '" LASTCALLERS_SOURCE_DIR "/tests/support/html_screen.py'", page, status);
    ASSERT_EQ(status, 0) << page;
    nlohmann::json document = nlohmann::json::parse(parsed, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << parsed;
    EXPECT_EQ(document["title"], "Last Ten Callers");
    ASSERT_EQ(document["rows"].size(), size_t(ScreenRows));
    for (int row = 1; row <= ScreenRows; ++row) {
        const nlohmann::json& shown = document["rows"][row - 1];
        std::string text = shown["text"];
        EXPECT_EQ(text, RowGlyphs(row)) << "row " << row;
        // One colour digit per character: compare them cell by cell.
        std::string colours = shown["colours"];
        std::u32string characters;
        for (size_t i = 0; i < text.size(); ++i) {
            if ((uint8_t(text[i]) & 0xC0) != 0x80) {
                characters += char32_t(text[i]);
            }
        }
        ASSERT_EQ(colours.size(), characters.size()) << "row " << row;
        for (size_t column = 1; column <= colours.size(); ++column) {
            const Cell& cell = ScreenCell(int(column), row);
            if (cell.Char != ' ' && cell.Char != 0) {
                EXPECT_EQ(std::stoi(colours.substr(column - 1, 1), nullptr, 16), cell.Attr & 0x0F)
                    << "column " << column << " row " << row;
            }
        }
    }
    EXPECT_EQ(document["rows"][7]["text"], RowGlyphs(8));
    EXPECT_NE(RowGlyphs(8).find("<script>x</script>"), std::string::npos);
    EXPECT_TRUE(document["page"]);

    // The fragment holds the same rows (as many as asked), and no page.
    std::string fragment = ScreenAsHtml(17, HtmlForm::Fragment);
    nlohmann::json part = nlohmann::json::parse(RunFilter("python3 '" LASTCALLERS_SOURCE_DIR
                                                          "/tests/support/html_screen.py'",
                                                          fragment, status),
                                                nullptr, false);
    ASSERT_EQ(status, 0) << fragment;
    EXPECT_FALSE(part["page"]);
    ASSERT_EQ(part["rows"].size(), 17u);
    for (int row = 1; row <= 17; ++row) {
        EXPECT_EQ(part["rows"][row - 1], document["rows"][row - 1]) << "row " << row;
    }
}

// The bulletin holds only positions, colours, CR LF and glyph bytes: a
// caller's ESC or control code arrives as a printable stand-in.
TEST_F(ExportFormats, AnsiSendsNoControlCodeOfTheCallers) {
    DrawFinishedScreen(Read(HostileCallers()).Lines);
    std::string bulletin = ScreenAsAnsi();
    ASSERT_GE(bulletin.size(), 6u);
    std::string ending = "\x1b[0m\x1b[23;1H\r\n"; // below the credit on row 23
    ASSERT_GE(bulletin.size(), ending.size());
    EXPECT_EQ(bulletin.substr(bulletin.size() - ending.size()), ending);
    for (size_t i = 0; i < bulletin.size(); ++i) {
        uint8_t byte = uint8_t(bulletin[i]);
        if (byte == 0x1B) {
            ASSERT_LT(i + 1, bulletin.size());
            ASSERT_EQ(bulletin[i + 1], '[') << "at " << i;
            size_t end = bulletin.find_first_not_of("0123456789;", i + 2);
            ASSERT_NE(end, std::string::npos);
            ASSERT_NE(std::string("mHJ").find(bulletin[end]), std::string::npos)
                << "sequence ending in " << bulletin[end] << " at " << i;
            i = end;
        } else if (byte == '\r' || byte == '\n') {
            EXPECT_GE(i, bulletin.size() - 2) << "CR LF only at the end";
        } else {
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7F)
                << "control byte " << int(byte) << " at " << i;
        }
    }
    EXPECT_NE(bulletin.find("<script>x</script>"), std::string::npos);
    EXPECT_NE(bulletin.find(Range(0x80, 0x95)), std::string::npos);
}

TEST_F(ExportFormats, TextHoldsTheRowsGlyphsWithoutTrailingBlanks) {
    DrawFinishedScreen(Read(HostileCallers()).Lines);
    std::string text = ScreenAsText();
    std::string expected;
    for (int row = 1; row <= 23; ++row) {
        expected += RowGlyphs(row) + "\n";
    }
    EXPECT_EQ(text, expected);
    for (char c : text) {
        ASSERT_TRUE(uint8_t(c) >= 0x20 || c == '\n');
    }
}

// What the screen does with an odd line, the documents do too: a lone LF
// moves the rows below one row down, a long line wraps.
TEST_F(ExportFormats, ScreenDocumentsFollowTheScreenForOddLines) {
    ListReading reading;
    reading.Lines[0] = "      Lone\nFeed";
    reading.Lines[1] = std::string(70, 'L');
    DrawFinishedScreen(reading.Lines);
    std::string text = ScreenAsText();
    std::vector<std::string> rows;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[7], "      Lone");
    EXPECT_EQ(rows[8], std::string(10, ' ') + "Feed");
    EXPECT_EQ(rows[9], std::string(70, 'L'));
}

} // namespace
