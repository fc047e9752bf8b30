// The reference for the terminal cost of the caller screen: the screen the
// viewer ends with (drawn here into the console's model, with no terminal)
// put on the terminal by ncurses in one refresh, then one key awaited.
// Run in a directory with LAST.CFG, as the viewer is; terminal_cost runs it.
#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/console.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <clocale>

namespace {

// PC colour numbers 0-7 as curses numbers.
const short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short PairFor(uint8_t attribute) {
    short foreground = attribute & 7, background = (attribute >> 4) & 7;
    short pair = short(background * 8 + foreground + 1);
    init_pair(pair, CursesColour[foreground], CursesColour[background]);
    return pair;
}

void DrawModel() {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = ScreenCell(column, row);
            wchar_t glyph[2] = {wchar_t(Cp437CodePoint(cell.Char)), 0};
            cchar_t shown;
            attr_t bold = (cell.Attr & 8) ? A_BOLD : A_NORMAL;
            setcchar(&shown, glyph, bold, PairFor(cell.Attr), nullptr);
            mvadd_wch(row - 1, column - 1, &shown); // the last cell may refuse
        }
    }
    move(CursorRow() - 1, CursorColumn() - 1);
}

} // namespace

int main() {
    InitConsole(-1, -1);
    if (!LoadListConfig()) {
        return 1;
    }
    ClearScreen();
    ShowCallers(); // the key wait ends at once without input

    std::setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    start_color();
    DrawModel();
    refresh();
    getch();
    endwin();
    return 0;
}
