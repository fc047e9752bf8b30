// The line editor behind ReadInputLine (declared in console.h).
#pragma once

// Forgets the previous line that Ctrl-D and Ctrl-F bring back.
void InitInputLine();
