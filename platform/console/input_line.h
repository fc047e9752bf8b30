// The line editor of the console.
#pragma once

#include <string>

// A line typed at the keyboard, with DOS-style editing.
std::string ReadInputLine();

// Forgets the previous line that Ctrl-D and Ctrl-F bring back. The run time
// starts the line editor after the console, which it writes on.
void InitInputLine();
