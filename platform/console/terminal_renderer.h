// The terminal side of the console: draws the screen model on the real
// terminal with ANSI sequences that xterm-family terminals and ANSI-BBS
// terminals both understand.
//
// Every sequence it sends:
//
//   ESC [ 0 m              reset colours and attributes (SGR 0)
//   ESC [ 0 ; 1 ; 5 ; 3 n m  a pen: reset, then bright (1), blink (5) and the
//                          foreground colour 3n (30-37), each only when
//                          wanted (light grey is the terminal's default and
//                          gets no colour); the background is never set
//   ESC [ row ; column H   move the cursor (CUP), both counted from 1
//   ESC [ H                cursor home
//   ESC [ 2 J              clear the screen
//   ESC [ ? 7 l / ? 7 h    autowrap off while drawing (the cell at 80,25
//                          never scrolls), on again at the end
//   ESC [ ? 25 l / ? 25 h  hide the cursor while drawing, show it again
//   BEL                    the bell
//   CR LF                  the line end after the screen at the end
//
// Glyphs go out as UTF-8 or as single bytes; control codes never do.
#pragma once

#include "platform/console/glyph_encoding.h"

#include <string>
#include <string_view>

struct stat;

// Takes the output descriptor (-1: draw nothing) and the glyph encoding.
// No write to it can hold the program after a hang-up or termination.
// The first flush afterwards clears the terminal and draws everything.
void InitRenderer(int outputDescriptor, GlyphEncoding encoding);

// What the renderer's look (fstat) at its output told when it took it,
// when descriptor is that output: the report log asks it instead of
// looking again.
bool RendererOutputLook(int descriptor, struct stat& info);

// The output is a caller's line (a serial terminal or a socket): a write it
// refuses for good is a hang-up. On telnet, every byte FFh goes out as
// FFh FFh. Line ends need no telnet form: the screen is placed by cursor
// moves, and the only line end sent is CR LF.
void AttachRendererLine(bool telnet);

// A plain (ASCII) terminal from now on, such as a caller's whose BBS says
// the terminal takes no ANSI: the screen goes out as plain text lines and
// no escape sequence at all. Each flush prints every row that changed since
// it was last printed, and the rows below those printed so far, each as one
// line (code page 437 glyphs as ASCII stand-ins, trailing blanks dropped,
// CR LF); a cleared screen starts a new page below.
void UsePlainTerminal();

// The console tells the renderer that the screen was cleared, or scrolled
// up by one row (only a plain terminal needs to know).
void NoteScreenCleared();
void NoteScreenScrolled();

// Tells the renderer that cells or the cursor changed.
void MarkScreenChanged();
// The same after text was written into the screen's cells.
void MarkTextWritten();

// Shows everything written so far on the terminal.
void FlushConsole();

// Sends what the terminal does not show yet when any cell of rows firstRow
// to lastRow differs from it: called before a clear or scroll wipes them,
// so that every text written reaches the terminal. Costs nothing when the
// terminal shows those rows already.
void SendBeforeWipe(int firstRow, int lastRow);

// Sounds the terminal's bell with the next output.
void RingBell();

// Draws what is left, resets the colours, shows the cursor, leaves it on a
// fresh line below what was drawn and sends everything. Safe to call more
// than once; draws nothing more afterwards.
void ReleaseTerminal();

// The whole screen as a terminal receives it from a clear screen, in the
// given encoding: colours, cursor positions and glyphs, without the terminal
// set-up and restore sequences (none of the form ESC [ ?), ending with the
// colours reset and CR LF on a fresh line below what was drawn. The next
// flush to the terminal draws everything afresh.
std::string CaptureScreenBytes(GlyphEncoding encoding);
