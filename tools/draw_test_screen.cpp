// Draws a screen that holds every code 00h-FFh (those that reach a cell) in
// every foreground colour, blinking cells, text with an ESC in it and the
// the scroll after the bottom-right cell, then waits for a key. With a file name argument it
// writes the screen as it holds it there (80 x 25 cells of character and
// attribute), so that a test can compare the terminal with it.
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/run_time.h"

#include <cstdio>

namespace {

bool ActsAsControl(int code) {
    return code == 0x07 || code == 0x08 || code == 0x0A || code == 0x0D;
}

// Rows 1-16: code row * 16 + column, columns 1-16 by video memory and
// columns 21-36 through the BIOS, each cell in its own colour.
void DrawCodeTable(int firstColumn, bool directWrites) {
    DirectWrites = directWrites;
    for (int code = 0; code < 256; ++code) {
        if (ActsAsControl(code)) {
            continue;
        }
        MoveCursor(firstColumn + code % 16, 1 + code / 16);
        SetTextColor((code + code / 16) % 16);
        char c = char(code);
        WriteText(std::string_view(&c, 1));
    }
}

void DrawColours() {
    for (int colour = 0; colour < 32; ++colour) {
        MoveCursor(41 + colour, 2 + colour / 16);
        SetTextColor(colour);
        WriteText(colour < 16 ? "#" : "*");
    }
}

void DrawCorners() {
    SetTextColor(14);
    MoveCursor(41, 5);
    WriteText("ESC:\x1b[2J\x1b[31m<");
    MoveCursor(80, 1);
    WriteText("R");
    MoveCursor(1, 25);
    WriteText("Press a key");
    // Each row ends in the start attribute, so that a capture of the
    // terminal that carries colours from one line to the next still reads
    // every line from the terminal's default colours.
    SetTextColor(7);
    for (int row = 1; row < ScreenRows; ++row) {
        MoveCursor(79, row);
        WriteText("|");
    }
    MoveCursor(41, 7);
    WriteText("READY");
}

void SaveScreen(const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return;
    }
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = ScreenCell(column, row);
            std::fputc(cell.Char, file);
            std::fputc(cell.Attr, file);
        }
    }
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv) {
    InitRunTime(argc, argv);
    ClearScreen();
    // The last cell scrolls the screen: the Z ends on row 24.
    MoveCursor(80, 25);
    WriteText("Z");
    DrawCodeTable(1, true);
    DrawCodeTable(21, false);
    DrawColours();
    DrawCorners();
    if (argc > 1) {
        SaveScreen(argv[1]);
    }
    TakeKey();
    Halt(0);
}
