// The line editor of the console.
#pragma once

#include <string>

// A line typed at the keyboard, with DOS-style editing.
std::string ReadInputLine();

// Forgets the previous line that Ctrl-D and Ctrl-F bring back.
void InitInputLine();
