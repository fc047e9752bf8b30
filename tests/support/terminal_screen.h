// What a terminal of 80 x 25 shows after it has received a program's output:
// a small interpreter of the sequences the console's renderer sends
// (positioning, cursor moves, erase, colours ignored), for tests that check
// a screen without a real terminal.
#pragma once

#include <string>
#include <vector>

// The 25 rows as UTF-8 text of 80 characters each.
std::vector<std::string> RenderTerminal(const std::string& output);

// Whether any row of the rendered output holds text.
bool TerminalShows(const std::string& output, const std::string& text);
