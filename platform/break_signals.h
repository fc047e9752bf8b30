// Ctrl-Break on Linux: Ctrl-C (SIGINT), a hang-up (SIGHUP) and a request to
// terminate (SIGTERM) are only noted when they come; the console acts on
// them at its next output or key read (CheckBreak).
#pragma once

// Installs the handlers (once; later calls do nothing) and ignores SIGPIPE,
// so that a closed terminal shows up as a failed write instead.
void InstallBreakHandlers();

bool BreakPending();
void ClearBreak();

// A descriptor that becomes readable when a break comes, so that a blocking
// wait for input wakes up for it. -1 before InstallBreakHandlers.
int BreakWakeDescriptor();

// Empties the wake descriptor after the break has been seen.
void DrainBreakWake();
