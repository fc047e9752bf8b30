// The text console: an 80 x 25 screen of code page 437 characters with PC
// attributes, a cursor and a current attribute (the screen's image,
// screen_image.h), and the PC keyboard. Columns and rows count from 1.
//
// The screen is a model in memory; a terminal renderer shows it on the
// program's terminal (only what changed, flushed before a key is awaited,
// before a clear or scroll would wipe cells not sent yet, and at the end of
// the program). The keyboard reads the terminal in raw mode and
// hands out BIOS keys: a character code, or 0 and then a scan code for an
// extended key.
//
// Ctrl-Break (Ctrl-C, and also a hang-up or termination signal) is noted when
// it comes and acted on after every output and inside TakeKey: the keyboard
// buffer is emptied, "^C" and a line end are written and the program ends
// with exit status 255 through the end-of-program handlers.
//
// End of input never holds the program: the end of local input (a file,
// /dev/null, a pipe) ends every wait for a key at once as if Enter had been
// pressed; the end of a caller's line (a terminal in raw mode hung up, a
// socket closed) is a hang-up.
//
// This header is the console's face: it brings in the keyboard
// (keyboard.h) and the terminal renderer (terminal_renderer.h), each
// declared beside the file that holds it. The line editor (input_line.h)
// writes on the console and sits above it.
#pragma once

#include "platform/console/keyboard.h"
#include "platform/console/screen_image.h"
#include "platform/console/terminal_renderer.h"

#include <cstdint>
#include <string>
#include <string_view>

// On: characters are stored straight into video memory. Off: every character
// goes through the BIOS write of character and attribute at the cursor, and
// the cursor is moved through the BIOS. Both land in the same screen.
extern bool DirectWrites;

// Starts the console on the given descriptors (-1 for none: the screen is
// then a model only and the keyboard has no input). Takes the start state:
// blank screen, cursor at 1,1, attribute 07h, DirectWrites on.
void InitConsole(int inputDescriptor, int outputDescriptor);

void ClearScreen();
void MoveCursor(int column, int row);
void SetTextColor(int value);
void WriteText(std::string_view text);
void WriteLineEnd();

// A report (a failure, a message to the caller or the sysop): the text and a
// line end, as WriteText and WriteLineEnd write them, and the same line on
// the BBS's log (report_log.h).
void WriteReportLine(std::string_view text);

// The same for a report of a failed file service that answered failed: the
// log's line adds what failed, where the file layer knows it (file_failure.h).
void WriteReportLine(std::string_view text, uint16_t failed);

// The same with what failed in words, taken earlier ("" for nothing).
void WriteReportLineSaying(std::string_view text, std::string_view failure);

// Hands the terminal back as it was found (cursor shown, colours reset,
// the cursor left below what the program drew). Run at every end.
void ShutdownConsole();

// Acts on a pending Ctrl-Break (see above). Called after output, in TakeKey
// and in every wait.
void CheckBreak();

// The program has begun to end (Halt, the run-time error report): from now
// on a break is no longer acted on, so that the end under way keeps its
// exit status.
void BeginProgramEnd();

// What the screen holds (for tests and the renderer).
const Cell& ScreenCell(int column, int row);
const Cell* ScreenRowCells(int row); // the ScreenColumns cells of row 1 to ScreenRows
int CursorColumn();
int CursorRow();
uint8_t TextAttribute();
std::string ScreenRowText(int row); // the 80 characters of a row, as codes
