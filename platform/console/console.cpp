// The console: text written at the cursor into the screen's image, its start
// and end, the reports, and Ctrl-Break acted on.
#include "platform/console/console.h"

#include "platform/console/caller_link.h"
#include "platform/console/keyboard.h"
#include "platform/console/report_log.h"
#include "platform/console/terminal_renderer.h"
#include "platform/files/file_failure.h"
#include "platform/machine/break_signals.h"
#include "platform/machine/exit_chain.h"
#include "platform/machine/exit_statuses.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t ForegroundBits = 0x0F;
constexpr uint8_t BackgroundBits = 0x70;

// The cells and the cursor are in the screen's image (ConsoleScreen).
struct ConsoleState {
    uint8_t Attribute = StartAttribute;
    bool Halting = false; // the program has begun to end
};

ConsoleState Console;

// Video memory: the cells themselves.
void StoreCell(int column, int row, uint8_t code) {
    ConsoleScreen.Cells[row - 1][column - 1] = Cell{code, Console.Attribute};
}

// BIOS video services (interrupt 10h) over the same cells.
// Function 02h: set the cursor position.
void BiosSetCursor(int column, int row) {
    ConsoleScreen.CursorColumn = column;
    ConsoleScreen.CursorRow = row;
}

// Function 09h: character and attribute at the cursor; the cursor stays.
void BiosWriteCharAttribute(uint8_t code, uint8_t attribute) {
    ConsoleScreen.Cells[ConsoleScreen.CursorRow - 1][ConsoleScreen.CursorColumn - 1] =
        Cell{code, attribute};
}

// Function 06h: scroll the whole window up by one row, the new row blank in
// the given attribute. The top row leaves the screen: what of it the
// terminal has not been sent yet is sent first.
void BiosScrollUp(uint8_t attribute) {
    SendBeforeWipe(1, 1);
    NoteScreenScrolled();
    std::memmove(ConsoleScreen.Cells[0], ConsoleScreen.Cells[1],
                 sizeof ConsoleScreen.Cells[0] * (ScreenRows - 1));
    for (Cell& cell : ConsoleScreen.Cells[ScreenRows - 1]) {
        cell = Cell{' ', attribute};
    }
}

// The cursor after moving to (column, row), scrolling when row is below the
// last one.
void PlaceCursor(int column, int row) {
    if (row > ScreenRows) {
        BiosScrollUp(Console.Attribute);
        row = ScreenRows;
    }
    if (DirectWrites) {
        ConsoleScreen.CursorColumn = column;
        ConsoleScreen.CursorRow = row;
    } else {
        BiosSetCursor(column, row);
    }
}

void PutCode(uint8_t code) {
    switch (code) {
    case 0x0D:
        PlaceCursor(1, ConsoleScreen.CursorRow);
        return;
    case 0x0A:
        PlaceCursor(ConsoleScreen.CursorColumn, ConsoleScreen.CursorRow + 1);
        return;
    case 0x08:
        PlaceCursor(ConsoleScreen.CursorColumn > 1 ? ConsoleScreen.CursorColumn - 1 : 1,
                    ConsoleScreen.CursorRow);
        return;
    case 0x07:
        RingBell();
        return;
    }
    if (DirectWrites) {
        StoreCell(ConsoleScreen.CursorColumn, ConsoleScreen.CursorRow, code);
    } else {
        BiosWriteCharAttribute(code, Console.Attribute);
    }
    if (ConsoleScreen.CursorColumn < ScreenColumns) {
        PlaceCursor(ConsoleScreen.CursorColumn + 1, ConsoleScreen.CursorRow);
    } else {
        PlaceCursor(1, ConsoleScreen.CursorRow + 1);
    }
}

bool IsControlCode(uint8_t code) {
    return code == 0x0D || code == 0x0A || code == 0x08 || code == 0x07;
}

uint64_t EightAt(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether any of the eight bytes of word may be a control code: whether any
// is below 0Eh (bytes from 80h up are none).
bool MayHoldControlCode(uint64_t word) {
    constexpr uint64_t EachByte = 0x0101010101010101;
    constexpr uint64_t ControlEnd = 0x0E;
    return ((word - EachByte * ControlEnd) & ~word & EachByte * 0x80) != 0;
}

void PutText(std::string_view text) {
    size_t next = 0;
    while (next < text.size()) {
        if (IsControlCode(uint8_t(text[next]))) {
            PutCode(uint8_t(text[next])); // no run of glyphs to look for
            ++next;
            continue;
        }
        // The glyphs that fit on the cursor's row go straight into their cells
        // (video memory and the BIOS's function 09h store the same), the
        // run and the pen in locals: a store to a cell (a byte) could
        // change any global as far as the compiler knows.
        Cell* to =
            &ConsoleScreen.Cells[ConsoleScreen.CursorRow - 1][ConsoleScreen.CursorColumn - 1];
        uint8_t attribute = Console.Attribute;
        size_t room =
            std::min(text.size() - next, size_t(ScreenColumns - ConsoleScreen.CursorColumn));
        // Looked at eight bytes at a time while none can be a control code;
        // what is left of a run of eight or more as the last eight (which
        // overlap those looked at), else byte by byte.
        const char* run = text.data() + next;
        constexpr size_t Eight = sizeof(uint64_t);
        size_t count = 0;
        while (count + Eight <= room && !MayHoldControlCode(EightAt(run + count))) {
            count += Eight;
        }
        if (count < room && count + Eight > room && room >= Eight &&
            !MayHoldControlCode(EightAt(run + room - Eight))) {
            count = room;
        }
        while (count < room && !IsControlCode(uint8_t(run[count]))) {
            ++count;
        }
        // The run found first and stored in a loop of its own, which the
        // compiler makes wide.
        for (size_t i = 0; i < count; ++i) {
            to[i] = Cell{uint8_t(text[next + i]), attribute};
        }
        next += count;
        ConsoleScreen.CursorColumn += int(count);
        if (next == text.size()) {
            break;
        }
        PutCode(uint8_t(text[next]));
        ++next;
    }
    MarkTextWritten();
}

// The run-time error report at the end: on the log with what failed, where
// the file layer knew it, and on the screen.
void ReportRunError(std::string_view report, std::string_view failure) {
    LogReport(failure.empty() ? report : RunErrorLogLine(report, failure));
    WriteText(report);
}

} // namespace

bool DirectWrites = true;

void InitConsole(int inputDescriptor, int outputDescriptor) {
    InstallBreakHandlers();
    SetBreakAction(CheckBreak);
    SetEndSteps({BeginProgramEnd, FileFailureText, ReportRunError, ShutdownConsole});
    Console = {};
    ConsoleScreen = {};
    DirectWrites = true;
    InitKeyboard(inputDescriptor);
    InitRenderer(outputDescriptor, ChooseGlyphEncoding());
    WatchConsoleLineInWaits(inputDescriptor);
}

void ClearScreen() {
    // The terminal gets what was written before it is wiped, as the PC
    // screen showed it for that moment (a report before the next screen).
    SendBeforeWipe(1, ScreenRows);
    NoteScreenCleared();
    for (auto& row : ConsoleScreen.Cells) {
        for (Cell& cell : row) {
            cell = Cell{' ', Console.Attribute};
        }
    }
    PlaceCursor(1, 1);
    MarkScreenChanged();
}

void MoveCursor(int column, int row) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) {
        return;
    }
    PlaceCursor(column, row);
    MarkScreenChanged();
}

void SetTextColor(int value) {
    if (value >= 16) {
        value = (value % 16) + BlinkBit;
    }
    uint8_t keep = Console.Attribute & BackgroundBits;
    Console.Attribute = uint8_t(keep | (value & (ForegroundBits | BlinkBit)));
}

void WriteText(std::string_view text) {
    PutText(text);
    CheckBreak();
}

void WriteLineEnd() {
    WriteText("\r\n");
}

void WriteReportLine(std::string_view text) {
    // The log first: a break acted on after the screen output ends the
    // program before anything else runs.
    LogReport(text);
    WriteText(text);
    WriteLineEnd();
}

void WriteReportLine(std::string_view text, uint16_t failed) {
    WriteReportLineSaying(text, FileFailureText(failed));
}

void WriteReportLineSaying(std::string_view text, std::string_view failure) {
    if (failure.empty()) {
        WriteReportLine(text);
        return;
    }
    std::string_view shown = text;
    while (!shown.empty() && shown.back() == ' ') {
        shown.remove_suffix(1); // "... continue " ends in a blank
    }
    LogReport(std::string(shown) + ": " + std::string(failure));
    WriteText(text);
    WriteLineEnd();
}

void ShutdownConsole() {
    ReleaseTerminal();
    RestoreKeyboard();
    ReleaseCallerLink();
}

void BeginProgramEnd() {
    Console.Halting = true;
}

void CheckBreak() {
    if (!BreakPending()) {
        return;
    }
    ClearBreak();
    if (Console.Halting) {
        return; // already on the way out
    }
    Console.Halting = true;
    LogBreak(BreakInWords());
    EmptyKeyboardBuffer();
    PutText("^C\r\n");
    Halt(ExitBreak);
}

const Cell& ScreenCell(int column, int row) {
    static const Cell Outside;
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) {
        return Outside;
    }
    return ConsoleScreen.Cells[row - 1][column - 1];
}

const Cell* ScreenRowCells(int row) {
    return ConsoleScreen.Cells[row - 1];
}

int CursorColumn() {
    return ConsoleScreen.CursorColumn;
}

int CursorRow() {
    return ConsoleScreen.CursorRow;
}

uint8_t TextAttribute() {
    return Console.Attribute;
}

std::string ScreenRowText(int row) {
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column) {
        text += char(ScreenCell(column, row).Char);
    }
    return text;
}
