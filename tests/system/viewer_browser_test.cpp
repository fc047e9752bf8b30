// The HTML export in a real browser (Chromium, headless): the text the
// browser shows row by row, the colours of its picture of the page, and how
// the grid fits windows and containers of several widths.
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The page's own layout in a wide window: 16 px around the grid, rows of
// 20 px; the list's 17 rows (the title down to the tenth entry).
constexpr int PageTop = 16;
constexpr int RowHeight = 20;
constexpr int Rows = 17;
constexpr int FullGridWidth = 771; // 80 columns of DejaVu Sans Mono at 16 px
// Colours counted in the picture: the PC palette's light red, light cyan,
// magenta and yellow, then (last) every pixel that is not black.
const std::vector<std::string> Counted = {"ff5555", "55ffff", "aa00aa", "ffff55"};
enum { Red, Cyan, Magenta, Yellow, NotBlack };
constexpr int ClearlyShown = 20; // pixels of a colour in a row that draws it

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string CommandOutput(const std::string& command, int& status) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, got);
    }
    status = pclose(pipe);
    return output;
}

std::string FindBrowser() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        int status = 0;
        std::string path =
            CommandOutput(std::string("command -v ") + name + " 2>/dev/null", status);
        if (status == 0 && !path.empty()) {
            return path.substr(0, path.find('\n'));
        }
    }
    return {};
}

class ViewerBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        Browser = FindBrowser();
        if (Browser.empty()) {
            GTEST_SKIP() << "no Chromium installed: the page is not checked in a browser";
        }
        if (std::system("python3 -c pass >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "python3 is not installed";
        }
        Directory = MakeTempDirectory();
    }
    void TearDown() override {
        if (!Directory.empty()) {
            RemoveTree(Directory);
        }
    }
    // The headless browser on the page, with a profile of its own and no
    // network traffic of its own; extra: what it should produce.
    std::string RunBrowser(const std::string& page, const std::string& extra) {
        std::string command = "timeout 120 " + Quoted(Browser) +
                              " --headless --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update"
                              " --disable-sync --hide-scrollbars --force-device-scale-factor=1"
                              " --window-size=" +
                              WindowSize + " --user-data-dir=" +
                              Quoted(Directory + "/profile-" + std::to_string(++Runs));
        if (geteuid() == 0) {
            command += " --no-sandbox"; // the sandbox refuses to run as root
        }
        command += " " + extra + " " + Quoted("file://" + page) + " 2>/dev/null";
        int status = 0;
        std::string output = CommandOutput(command, status);
        EXPECT_EQ(status, 0) << command;
        return output;
    }
    std::string Viewer(const std::vector<std::string>& arguments) {
        std::string command = Quoted(BuiltProgram("viewer"));
        for (const std::string& argument : arguments) {
            command += ' ';
            command += Quoted(argument);
        }
        int status = 0;
        std::string output = CommandOutput(command + " </dev/null", status);
        EXPECT_EQ(status, 0) << command;
        return output;
    }
    std::string Browser;
    std::string Directory;
    std::string WindowSize = "840,560";
    int Runs = 0;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST_F(ViewerBrowser, ShowsTheScreensTextAndColours) {
    std::string list;
    for (int i = 1; i <= 9; ++i) {
        list += "      Caller " + std::to_string(i) + " <b>&amp;</b>      City \"" +
                std::to_string(i) + "\"\r\n";
    }
    list += "      Newest \x1b[31m\x01\xb0\xdb\r\n";
    WriteBytes(Directory + "/LAST.DAT", list);
    std::string page = Directory + "/last.html";
    Viewer({"--html", "--list", Directory + "/LAST.DAT", "--output", page});
    std::vector<std::string> screen = Lines(Viewer({"--text", "--list", Directory + "/LAST.DAT"}));

    WriteBytes(Directory + "/dom.html", RunBrowser(page, "--dump-dom"));
    int status = 0;
    std::string rows =
        CommandOutput("python3 '" LASTCALLERS_SOURCE_DIR "/tests/support/html_screen.py' < " +
                          Quoted(Directory + "/dom.html"),
                      status);
    ASSERT_EQ(status, 0) << ReadBytes(Directory + "/dom.html");
    nlohmann::json shown = nlohmann::json::parse(rows, nullptr, false);
    ASSERT_FALSE(shown.is_discarded()) << rows;
    EXPECT_EQ(shown["title"], "Last Ten Callers");
    ASSERT_EQ(shown["rows"].size(), size_t(Rows));
    for (int row = 1; row <= Rows; ++row) {
        std::string expected = row <= int(screen.size()) ? screen[row - 1] : "";
        EXPECT_EQ(Trimmed(shown["rows"][row - 1]["text"]), expected) << "row " << row;
    }
    EXPECT_EQ(Trimmed(shown["rows"][7]["text"]), "      Caller 1 <b>&amp;</b>      City \"1\"");

    std::string picture = Directory + "/screen.png";
    RunBrowser(page, "--screenshot=" + Quoted(picture));
    std::string command = "python3 '" LASTCALLERS_SOURCE_DIR "/tests/support/png_colours.py' " +
                          Quoted(picture) + " " + std::to_string(PageTop) + " " +
                          std::to_string(RowHeight) + " " + std::to_string(Rows);
    for (const std::string& colour : Counted) {
        command += " " + colour;
    }
    nlohmann::json counts = nlohmann::json::parse(CommandOutput(command, status), nullptr, false);
    ASSERT_EQ(status, 0) << command;
    ASSERT_EQ(counts.size(), size_t(Rows));
    auto count = [&](int row, int colour) { return int(counts[row - 1][colour]); };
    EXPECT_GT(count(2, Red), ClearlyShown) << "the title's rules";
    EXPECT_GT(count(2, Cyan), ClearlyShown) << "the title";
    EXPECT_GT(count(5, Magenta), 200) << "the upper rule";
    EXPECT_GT(count(7, Magenta), 200) << "the lower rule";
    EXPECT_GT(count(8, Magenta), ClearlyShown) << "entry 1";
    EXPECT_GT(count(17, Yellow), ClearlyShown) << "entry 10";
    for (int row = 1; row <= Rows; ++row) {
        if (row != 17) {
            EXPECT_EQ(count(row, Yellow), 0) << "yellow only on the newest caller's row " << row;
        }
        if (Trimmed(screen.size() >= size_t(row) ? screen[row - 1] : "").empty()) {
            EXPECT_EQ(count(row, NotBlack), 0) << "row " << row << " is blank on the screen";
        }
    }
}

// How the grids of the page at url fit a window of the given width, measured
// in the browser (tests/support/browser_measure.py); its picture is kept in
// the test's directory.
nlohmann::json Fit(const std::string& browser, const std::string& directory, const std::string& url,
                   int width) {
    std::string name = directory + "/fit-" + std::to_string(width);
    int status = 0;
    std::string output = CommandOutput(
        "timeout 120 python3 '" LASTCALLERS_SOURCE_DIR "/tests/support/browser_measure.py' " +
            Quoted(browser) + " " + Quoted(name + "-profile") + " " + Quoted(url) + " " +
            std::to_string(width) + " " + Quoted(name + ".png"),
        status);
    EXPECT_EQ(status, 0) << url << " at " << width;
    nlohmann::json fit = nlohmann::json::parse(output, nullptr, false);
    EXPECT_FALSE(fit.is_discarded()) << output;
    return fit.is_discarded() ? nlohmann::json::object() : fit;
}

// Nothing of a grid is cut or sticks out of its box.
void ExpectWhole(const nlohmann::json& grid, const std::string& where) {
    EXPECT_LE(int(grid["content"]), int(grid["box"])) << "the grid sticks out of its box " << where;
    EXPECT_LE(int(grid["row"]), int(grid["rowBox"])) << "a row is cut " << where;
}

// At the widths of a phone, a small window and a wide one the page never
// scrolls sideways and no row is cut: the grid shrinks to the window and
// never grows past its 16 px font.
TEST_F(ViewerBrowser, ThePageFitsTheWindowAtEveryWidth) {
    std::string list;
    for (int i = 1; i <= 10; ++i) {
        list += "      " + std::string(22, char('A' + i)) + std::string(23, 'c') +
                std::string(12, 'l') + std::string(7, 's') + "\r\n";
    }
    WriteBytes(Directory + "/LAST.DAT", list);
    std::string page = Directory + "/last.html";
    Viewer({"--html", "--list", Directory + "/LAST.DAT", "--output", page});
    for (int width : {390, 900, 1400}) {
        nlohmann::json fit = Fit(Browser, Directory, "file://" + page, width);
        ASSERT_EQ(fit["grids"].size(), 1u) << width;
        EXPECT_EQ(fit["window"], width);
        EXPECT_EQ(fit["scroll"], width) << "the page scrolls sideways at " << width;
        const nlohmann::json& grid = fit["grids"][0];
        ExpectWhole(grid, "at " + std::to_string(width));
        int room = std::min(width - 2 * PageTop, FullGridWidth);
        EXPECT_LE(int(grid["grid"]), room) << width;
        EXPECT_GE(int(grid["grid"]), room * 9 / 10)
            << "the grid does not fill the window at " << width;
        // The picture of the window shows the list (at small sizes the
        // glyphs' edges blend, so only pixels that are not black count).
        int status = 0;
        nlohmann::json counts = nlohmann::json::parse(
            CommandOutput("python3 '" LASTCALLERS_SOURCE_DIR "/tests/support/png_colours.py' " +
                              Quoted(Directory + "/fit-" + std::to_string(width) + ".png") +
                              " 0 900 1",
                          status),
            nullptr, false);
        ASSERT_EQ(status, 0) << width;
        EXPECT_GT(int(counts[0][0]), 10 * room) << "the list is not drawn at " << width;
    }
}

// The fragment in a site's page: in a narrow column it shrinks to the
// column, in a box as wide as its content it keeps its full width, and the
// site's own rules for divs, rows and spans do not reach its cells.
TEST_F(ViewerBrowser, TheFragmentFitsTheBoxOfTheSitesPage) {
    WriteBytes(Directory + "/LAST.DAT", "      Ann                   Town\r\n");
    std::string fragment = Viewer({"--html-fragment", "--list", Directory + "/LAST.DAT"});
    EXPECT_EQ(fragment.find("<html"), std::string::npos);
    EXPECT_EQ(fragment.find("<body"), std::string::npos);
    std::string site = "<!DOCTYPE html><html><head><style>body{margin:0}"
                       ".row{display:flex;margin:0 -15px;padding:8px}span{padding:0 4px}"
                       "div{font-size:40px;line-height:3}</style></head><body>"
                       "<div style=\"width:320px\">" +
                       fragment + "</div><div style=\"display:inline-block\">" + fragment +
                       "</div></body></html>";
    WriteBytes(Directory + "/site.html", site);
    nlohmann::json fit = Fit(Browser, Directory, "file://" + Directory + "/site.html", 1400);
    ASSERT_EQ(fit["grids"].size(), 2u);
    ExpectWhole(fit["grids"][0], "in the column");
    ExpectWhole(fit["grids"][1], "in the content-sized box");
    EXPECT_LE(int(fit["grids"][0]["grid"]), 320);
    EXPECT_GE(int(fit["grids"][0]["grid"]), 300) << "the grid does not fill the column";
    EXPECT_NEAR(int(fit["grids"][1]["grid"]), FullGridWidth, 8) << "the content-sized box";
    EXPECT_EQ(fit["scroll"], fit["window"]) << "the site's page scrolls sideways";
}

// A site's rules for every div and span (a border, a colour, an underline,
// capitals) reach no cell of the fragment: the rules and the glyphs keep
// the list's colours, and no border is drawn around the grid.
TEST_F(ViewerBrowser, TheSitesRulesForDivsAndSpansDoNotColourTheFragment) {
    WriteBytes(Directory + "/LAST.DAT", "      Ann \x82\xb0\xdb             Town\r\n");
    std::string fragment = Viewer({"--html-fragment", "--list", Directory + "/LAST.DAT"});
    std::string page = Directory + "/site.html";
    WriteBytes(
        page,
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{margin:0}"
        "div{border:3px solid #00ff00}span{color:#00ff00;text-decoration:underline 3px #00ff00;"
        "text-transform:uppercase;text-shadow:2px 2px #00ff00}"
        "</style></head><body>" +
            fragment + "</body></html>");
    std::string picture = Directory + "/site.png";
    RunBrowser(page, "--screenshot=" + Quoted(picture));
    int status = 0;
    nlohmann::json counts = nlohmann::json::parse(
        CommandOutput("python3 '" LASTCALLERS_SOURCE_DIR "/tests/support/png_colours.py' " +
                          Quoted(picture) + " 0 " + std::to_string(RowHeight) + " " +
                          std::to_string(Rows) + " 00ff00 aa00aa",
                      status),
        nullptr, false);
    ASSERT_EQ(status, 0) << picture;
    ASSERT_EQ(counts.size(), size_t(Rows));
    for (int row = 1; row <= Rows; ++row) {
        EXPECT_EQ(int(counts[row - 1][0]), 0) << "the site's span colour shows on row " << row;
    }
    EXPECT_GT(int(counts[4][1]), 200) << "the upper rule";
    EXPECT_GT(int(counts[6][1]), 200) << "the lower rule";
}

} // namespace
