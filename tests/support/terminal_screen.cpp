/*
 * Replays a program's output on a grid of 25 rows by 80 columns, so tests can check what a user
 * would see at the end. RenderTerminal walks the bytes: escape sequences go through Sequence to
 * Control, a few control characters move the cursor, and the rest is stored glyph by glyph. Each
 * cell holds a whole UTF-8 glyph as a string, so a row's byte length can exceed 80.
 */
#include "tests/support/terminal_screen.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;

struct Terminal {
    std::vector<std::vector<std::string>> Cells =
        std::vector<std::vector<std::string>>(Rows, std::vector<std::string>(Columns, " "));
    int Column = 0;
    int Row = 0;

    void Put(const std::string& glyph) {
        // The wrap waits for the next glyph: after the 80th, Column is 80 and the row is
        // unchanged, so a CR LF that follows moves down one row, not two.
        if (Column >= Columns) {
            Column = 0;
            LineFeed();
        }
        Cells[Row][Column++] = glyph;
    }
    void LineFeed() {
        // On the bottom row the top one is dropped and a blank one added, so Row stays 24. Column
        // is left alone, as only CR resets it.
        if (++Row == Rows) {
            Cells.erase(Cells.begin());
            Cells.emplace_back(Columns, " ");
            Row = Rows - 1;
        }
    }
    void Clamp() {
        Column = std::clamp(Column, 0, Columns - 1);
        Row = std::clamp(Row, 0, Rows - 1);
    }
};

int Argument(const std::vector<int>& arguments, size_t index, int fallback) {
    // A missing argument and a 0 both give the fallback, so "ESC[H" and "ESC[0;0H" go to the top
    // left corner.
    return index < arguments.size() && arguments[index] > 0 ? arguments[index] : fallback;
}

void Control(Terminal& terminal, char final, const std::vector<int>& arguments) {
    switch (final) {
    case 'H':
    case 'f':
        terminal.Row = Argument(arguments, 0, 1) - 1;
        terminal.Column = Argument(arguments, 1, 1) - 1;
        break;
    case 'A':
        terminal.Row -= Argument(arguments, 0, 1);
        break;
    case 'B':
        terminal.Row += Argument(arguments, 0, 1);
        break;
    case 'C':
        terminal.Column += Argument(arguments, 0, 1);
        break;
    case 'D':
        terminal.Column -= Argument(arguments, 0, 1);
        break;
    case 'J':
        if (Argument(arguments, 0, 0) == 2) {
            for (auto& row : terminal.Cells) {
                for (std::string& cell : row) {
                    cell.assign(1, ' ');
                }
            }
        }
        break;
    case 'K':
        for (int column = terminal.Column; column < Columns; ++column) {
            terminal.Cells[terminal.Row][column].assign(1, ' ');
        }
        break;
    default:
        break; // colours, modes
    }
    // Moves above may leave the grid; this brings the cursor back before a cell is indexed.
    terminal.Clamp();
}

// Returns the index after the sequence. For "ESC[10;5H" at 0, the arguments are 10 and 5, the
// final H is at 6, and 7 is returned with Row 9 and Column 4.
size_t Sequence(Terminal& terminal, const std::string& output, size_t at) {
    if (at + 1 >= output.size() || output[at + 1] != '[') {
        return at + 2; // ESC 7, ESC 8 and the like
    }
    std::vector<int> arguments;
    std::string number;
    size_t i = at + 2;
    for (; i < output.size(); ++i) {
        char c = output[i];
        if (c >= '0' && c <= '9') {
            number += c;
        } else if (c == ';') {
            arguments.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            number.clear();
        } else if (c == '?') {
            // Skipping the mark lets "ESC[?25l" parse as 25 with final l, which Control ignores.
            continue;
        } else {
            arguments.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            Control(terminal, c, arguments);
            return i + 1;
        }
    }
    // Output that stops inside a sequence ends here, with nothing carried out.
    return i;
}

size_t GlyphLength(unsigned char lead) {
    // The lead byte tells the length: E2h starts a glyph of 3 bytes.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

std::vector<std::string> RenderTerminal(const std::string& output) {
    Terminal terminal;
    for (size_t i = 0; i < output.size();) {
        // Unsigned, or bytes from 80h up could turn negative and be dropped as control characters
        // below.
        unsigned char c = output[i];
        if (c == 0x1B) {
            i = Sequence(terminal, output, i);
        } else if (c == '\r') {
            terminal.Column = 0;
            ++i;
        } else if (c == '\n') {
            terminal.LineFeed();
            ++i;
        } else if (c == '\b') {
            terminal.Column = std::max(0, terminal.Column - 1);
            ++i;
        } else if (c < 0x20) {
            ++i;
        } else {
            size_t length = GlyphLength(c);
            terminal.Put(output.substr(i, length));
            i += length;
        }
    }
    std::vector<std::string> rows;
    for (const auto& row : terminal.Cells) {
        std::string text;
        for (const std::string& glyph : row) {
            text += glyph;
        }
        rows.push_back(text);
    }
    return rows;
}

// Searches the final screen row by row, so text that was scrolled off, overwritten or split by a
// wrap is not found.
bool TerminalShows(const std::string& output, const std::string& text) {
    for (const std::string& row : RenderTerminal(output)) {
        if (row.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}
