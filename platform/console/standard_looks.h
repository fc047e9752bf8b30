// One look at each standard descriptor at the start: the check that none
// was left closed, made by the requests that the console asks of them
// first anyway (the mode of the input's terminal, what the output and the
// error output are), which then take its answers instead of asking again.
#pragma once

#include "platform/console/terminal_mode.h"

#include <sys/stat.h>

// Looks at descriptors 0, 1 and 2; closed[fd] tells which the parent left
// closed (they answer EBADF). Nothing is kept of a closed one.
void LookAtStandardDescriptors(bool closed[3]);

// The start's look at descriptor 1 or 2, once; false when there is none
// (the caller looks itself).
bool TakeStandardLook(int descriptor, struct stat& info);

// The start's request for the mode of descriptor 0, once: false when there
// is none; else read tells whether it answered with mode (a terminal).
bool TakeStandardInputMode(bool& read, TerminalMode& mode);
