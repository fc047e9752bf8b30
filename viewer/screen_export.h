// The console's screen as documents: what the terminal would show, cell for
// cell, for a web page, a bulletin or plain text.
#pragma once

#include <string>

// One self-contained UTF-8 page (inline style, no script, nothing fetched):
// the 80 x 25 cells in the PC palette on black, on a monospace grid.
std::string ScreenAsHtml();

// The screen as a code page 437 terminal receives it, with colours and
// cursor positions, ending with the colours reset and CR LF.
std::string ScreenAsAnsi();

// The screen's rows as UTF-8 lines, trailing blanks removed, up to the last
// row that shows anything.
std::string ScreenAsText();
