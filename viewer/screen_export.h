// The console's screen as documents: what the terminal would show, cell for
// cell, for a web page, a bulletin or plain text.
#pragma once

#include "platform/console.h"

#include <string>

enum class HtmlForm {
    Page,     // one self-contained UTF-8 page (inline style, no script, nothing fetched)
    Fragment, // the grid and its style element alone, to put inside a page
};

// Rows 1 to rows of the screen in the PC palette on black, on a monospace
// grid of 80 columns that shrinks to fit a narrower window or container.
std::string ScreenAsHtml(int rows = ScreenRows, HtmlForm form = HtmlForm::Page);

// The screen as a code page 437 terminal receives it, with colours and
// cursor positions, ending with the colours reset and CR LF below the last
// row that shows anything.
std::string ScreenAsAnsi();

// The screen's rows as UTF-8 lines, trailing blanks removed, up to the last
// row that shows anything.
std::string ScreenAsText();
