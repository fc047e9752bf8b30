// Which cells of a screen row the terminal must be sent: cells compared as
// the terminal shows them (blanks in any colour alike, the background never
// drawn), a row's changes made in one wide pass and found four cells at a
// time. Only the renderer uses it; the functions are inline for its loops.
#pragma once

#include "platform/console/screen_image.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr uint8_t VisibleAttributeBits = 0x8F; // the background is never drawn

// A cell's two bytes as the screen's cells hold them, without a Cell's start
// value: an array of them is not filled with blanks when it is made.
struct DrawnCell {
    uint8_t Char;
    uint8_t Attr;
};
static_assert(sizeof(DrawnCell) == sizeof(Cell));

// A cell's two bytes as one number, as they lie in memory.
using CellCode = uint16_t;
inline constexpr CellCode BlankCode = std::bit_cast<CellCode>(Cell{});
inline constexpr CellCode VisibleBits = std::bit_cast<CellCode>(Cell{0xFF, VisibleAttributeBits});
// Of all characters only 00h and the space have none of these bits.
inline constexpr CellCode NonBlankBits = std::bit_cast<CellCode>(Cell{uint8_t(~' '), 0});

inline CellCode CodeOf(const DrawnCell& cell) {
    return std::bit_cast<CellCode>(cell);
}

// How code looks on the terminal, so that two cells that look the same
// compare equal: blanks in any colour, and attributes that differ only in
// the background. Its choice made by masks instead of a branch, so that the
// compiler makes a loop of it wide.
inline CellCode VisibleCode(CellCode code) {
    CellCode blank = CellCode(-CellCode((code & NonBlankBits) == 0));
    return CellCode((blank & BlankCode) | (~blank & code & VisibleBits));
}

// A row's cells (ScreenColumns of them) as the terminal shows them.
inline void VisibleRow(const void* cells, CellCode (&visible)[ScreenColumns]) {
    std::memcpy(visible, cells, sizeof visible);
    for (CellCode& code : visible) {
        code = VisibleCode(code);
    }
}

// The cells of a row that the terminal shows blank since its clear.
inline constexpr std::array<DrawnCell, ScreenColumns> BlankRow = [] {
    std::array<DrawnCell, ScreenColumns> blanks{};
    blanks.fill(std::bit_cast<DrawnCell>(BlankCode));
    return blanks;
}();

// A row's cells to draw: each as the terminal is to show it (VisibleCode),
// those that it shows so already marked by background bits, which no shown
// cell has, so that a marked cell is of no pen. One cell more than the row,
// marked, ends every run.
inline constexpr uint8_t UnchangedBits = uint8_t(~VisibleAttributeBits);
inline constexpr CellCode UnchangedMark = std::bit_cast<CellCode>(Cell{0, UnchangedBits});
using ChangedRow = DrawnCell[ScreenColumns + 1];

// Makes changes the row of cells to draw and notes them as drawn in
// shownRow (the terminal shows them once they are sent); ShownBlank: the row
// shows blanks (shownRow holds nothing yet). One pass without a branch over a copy of the cells
// (which the shown ones cannot overlap), so that the compiler makes it wide; out of line, so that
// its wide registers do not crowd those of the walk.
template <bool ShownBlank>
[[gnu::noinline]] inline void NoteRowChanges(const Cell* cells, DrawnCell* shownRow,
                                             ChangedRow& changes) {
    CellCode codes[ScreenColumns];
    CellCode marked[ScreenColumns + 1];
    std::memcpy(codes, cells, sizeof codes);
    for (int i = 0; i < ScreenColumns; ++i) {
        CellCode code = VisibleCode(codes[i]);
        CellCode shown = BlankCode;
        if constexpr (!ShownBlank) {
            std::memcpy(&shown, shownRow + i, sizeof shown);
            shown = VisibleCode(shown);
        }
        CellCode same = CellCode(-CellCode(code == shown));
        marked[i] = CellCode(code | (same & UnchangedMark));
        std::memcpy(shownRow + i, &codes[i], sizeof codes[i]);
    }
    marked[ScreenColumns] = UnchangedMark;
    std::memcpy(changes, marked, sizeof marked);
}

// Four cells as one word, as they lie in memory.
inline constexpr int CellsPerWord = int(sizeof(uint64_t) / sizeof(Cell));
using CellWord = std::array<Cell, CellsPerWord>;
inline constexpr uint64_t CharBits =
    std::bit_cast<uint64_t>(CellWord{Cell{0xFF, 0}, Cell{0xFF, 0}, Cell{0xFF, 0}, Cell{0xFF, 0}});
inline constexpr uint64_t SpaceChars =
    std::bit_cast<uint64_t>(CellWord{Cell{' ', 0}, Cell{' ', 0}, Cell{' ', 0}, Cell{' ', 0}});
inline constexpr uint64_t UnchangedWord =
    std::bit_cast<uint64_t>(CellWord{Cell{0, UnchangedBits}, Cell{0, UnchangedBits},
                                     Cell{0, UnchangedBits}, Cell{0, UnchangedBits}});
static_assert(sizeof(CellWord) == sizeof(uint64_t) && ScreenColumns % CellsPerWord == 0);
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

inline uint64_t WordAt(const void* cells) {
    uint64_t word;
    std::memcpy(&word, cells, sizeof word);
    return word;
}

// Whether the four cells of word are blanks in any colour (00h or a space).
inline bool FourBlanks(uint64_t word) {
    return ((word & CharBits) | SpaceChars) == SpaceChars;
}

// The bits of the changed cells among a word's four: the marks they lack.
inline uint64_t ChangedBits(uint64_t word) {
    return ~word & UnchangedWord;
}

// Which of a word's four cells (0 to 3) comes first in memory among those
// whose bits are set in bits (not 0).
inline int FirstCellOf(uint64_t bits) {
    constexpr int CellBits = 8 * sizeof(Cell);
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(bits) / CellBits;
    } else {
        return std::countl_zero(bits) / CellBits;
    }
}

// The bits of a word's cells from the cell at first (0 to 3) on.
inline uint64_t CellsFrom(int first) {
    constexpr int CellBits = 8 * sizeof(Cell);
    if constexpr (std::endian::native == std::endian::little) {
        return ~uint64_t(0) << (CellBits * first);
    } else {
        return ~uint64_t(0) >> (CellBits * first);
    }
}

// The first changed column from column on (ScreenColumns + 1 when none),
// looked for a word of four cells at a time.
inline int NextChangedColumn(const ChangedRow& changes, int column) {
    if (column > ScreenColumns) {
        return column;
    }
    int word = (column - 1) / CellsPerWord;
    uint64_t changed =
        ChangedBits(WordAt(changes + word * CellsPerWord)) & CellsFrom((column - 1) % CellsPerWord);
    while (changed == 0) {
        if (++word == ScreenColumns / CellsPerWord) {
            return ScreenColumns + 1;
        }
        changed = ChangedBits(WordAt(changes + word * CellsPerWord));
    }
    return word * CellsPerWord + FirstCellOf(changed) + 1;
}
