// The screen's image: 80 x 25 cells of code page 437 characters with PC
// attributes, and the cursor, as video memory and the BIOS hold them. The
// console writes it; the terminal renderer draws what it holds. Columns and
// rows count from 1.
#pragma once

#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr uint8_t StartAttribute = 0x07;

struct Cell {
    uint8_t Char = ' ';
    uint8_t Attr = StartAttribute;
};

struct ScreenImage {
    Cell Cells[ScreenRows][ScreenColumns];
    int CursorColumn = 1;
    int CursorRow = 1;
};

// The one screen of the program.
inline ScreenImage ConsoleScreen;
