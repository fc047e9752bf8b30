// The renderer on a real terminal: tools/draw_test_screen in an 80 x 25 tmux
// pane, its screen compared cell by cell with the screen model it saved.
#include "platform/console.h"
#include "tests/support/test_paths.h"
#include "tests/support/tmux_pane.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct TerminalMode {
    const char* Lang;
    bool Utf8;
};

std::vector<Cell> LoadModel(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<Cell> cells;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        cells.push_back(Cell{uint8_t(bytes[i]), uint8_t(bytes[i + 1])});
    }
    return cells;
}

// What the terminal must show for a cell; empty when it cannot tell (tmux
// reads its panes as UTF-8 and drops raw code page 437 bytes 80h-FFh).
std::string ExpectedGlyph(uint8_t code, bool utf8) {
    if (utf8) {
        char bytes[3];
        return std::string(bytes, Cp437ToUtf8(code, bytes));
    }
    if (code >= 0x80) {
        return "";
    }
    return std::string(1, char(Cp437SafeByte(code)));
}

int ExpectedForeground(uint8_t attribute) {
    static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (attribute & 0x0F) == 0x07 ? -1 : Ansi[attribute & 7];
}

class TerminalTest : public testing::TestWithParam<TerminalMode> {
  protected:
    void SetUp() override {
        if (!TmuxAvailable()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        directory = MakeTempDirectory();
    }
    void TearDown() override {
        if (!directory.empty()) {
            StopPane(pane);
            RemoveTree(directory);
        }
    }
    void Start() {
        // The pane's own shell ignores Ctrl-C, so that it outlives the
        // program and reports its exit status; the program installs its own
        // handler over the inherited setting.
        std::string command =
            "true); trap '' INT; (" + BuiltProgram("draw_test_screen") + " model.bin";
        pane = StartInPane(command, directory,
                           {std::string("LANG=") + GetParam().Lang, "LC_ALL=", "LC_CTYPE="});
        ASSERT_TRUE(WaitForText(pane, "READY"));
    }
    std::string directory;
    TmuxPane pane;
};

TEST_P(TerminalTest, ShowsEveryCellOfTheModelInItsColours) {
    Start();
    std::vector<Cell> model = LoadModel(directory + "/model.bin");
    ASSERT_EQ(model.size(), size_t(ScreenColumns * ScreenRows));
    std::vector<std::vector<PaneCell>> screen = CapturePane(pane);
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const Cell& cell = model[row * ScreenColumns + column];
            const PaneCell& shown = screen[row][column];
            SCOPED_TRACE("column " + std::to_string(column + 1) + " row " +
                         std::to_string(row + 1) + " code " + std::to_string(cell.Char));
            std::string glyph = ExpectedGlyph(cell.Char, GetParam().Utf8);
            if (glyph.empty()) {
                continue;
            }
            EXPECT_EQ(shown.Glyph, glyph);
            EXPECT_EQ(shown.Background, -1);
            if (glyph != " ") {
                EXPECT_EQ(shown.Foreground, ExpectedForeground(cell.Attr));
                EXPECT_EQ(shown.Bold, (cell.Attr & 0x08) != 0);
                EXPECT_EQ(shown.Blink, (cell.Attr & 0x80) != 0);
            }
        }
    }
    SendKeys(pane, "Enter");
    EXPECT_EQ(WaitForExit(pane), 0);
}

TEST_P(TerminalTest, CtrlCEndsTheWaitWithStatus255) {
    Start();
    SendKeys(pane, "C-c");
    EXPECT_EQ(WaitForExit(pane), 255);
    bool caretShown = false;
    for (const std::string& row : CaptureText(pane)) {
        caretShown = caretShown || row.find("READY^C") != std::string::npos;
    }
    EXPECT_TRUE(caretShown);
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalTest,
                         testing::Values(TerminalMode{"C.UTF-8", true}, TerminalMode{"C", false}),
                         [](const testing::TestParamInfo<TerminalMode>& info) {
                             return info.param.Utf8 ? "Utf8" : "RawCp437";
                         });

} // namespace
