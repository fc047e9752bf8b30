// The HTML export in a real browser (Chromium, headless): the text the
// browser shows row by row, and the colours of its picture of the page.
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The page's own layout: 16 px around the screen, rows of 20 px.
constexpr int PageTop = 16;
constexpr int RowHeight = 20;
constexpr int Rows = 25;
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
                              " --window-size=840,560 --user-data-dir=" +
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
            command += " " + Quoted(argument);
        }
        int status = 0;
        std::string output = CommandOutput(command + " </dev/null", status);
        EXPECT_EQ(status, 0) << command;
        return output;
    }
    std::string Browser;
    std::string Directory;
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
    EXPECT_GT(count(21, Cyan), ClearlyShown) << "the prompt";
    for (int row = 1; row <= Rows; ++row) {
        if (row != 17) {
            EXPECT_EQ(count(row, Yellow), 0) << "yellow only on the newest caller's row " << row;
        }
        if (Trimmed(screen.size() >= size_t(row) ? screen[row - 1] : "").empty()) {
            EXPECT_EQ(count(row, NotBlack), 0) << "row " << row << " is blank on the screen";
        }
    }
}

} // namespace
