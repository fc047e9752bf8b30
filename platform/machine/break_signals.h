// Ctrl-Break on Linux: Ctrl-C (SIGINT), a hang-up (SIGHUP) and a request to
// terminate (SIGTERM) are only noted when they come; the console acts on
// them at its next output, key read or wait (CheckBreak), and the services
// below it at theirs (ActOnBreak).
//
// The handlers do not restart interrupted calls: a signal ends a blocking
// system call with EINTR, so that no wait and no write can outlast it.
#pragma once

// Installs the handlers (once; later calls do nothing), unblocks the
// signals the programs rely on and ignores SIGPIPE and SIGXFSZ, so that a
// closed terminal or the file size limit shows up as a failed write instead.
void InstallBreakHandlers();

// Notes a hang-up found by the program itself (the caller's terminal hung
// up, the connection closed or reset) exactly as the hang-up signal would,
// its words saying what was seen. Async-signal-safe; the program's own
// thread only.
void NoteHangUp();

// From another thread that found the caller's line closed, before it sends
// the program's thread the hang-up signal: the signal's handler then notes
// the hang-up as NoteHangUp does. The break's state itself is written by the
// program's thread alone.
void NoteLineClosedElsewhere();

// Notes the caller's interrupt that came on the line (a Ctrl-C or a telnet
// Interrupt Process read from a socket) exactly as Ctrl-C on a terminal
// would.
void NoteCallerInterrupt();

bool BreakPending();
void ClearBreak();

// Whether a hang-up or termination has come during the run. Unlike the
// break itself it is never cleared: the caller is gone for good, and no
// write to the terminal may wait for it any more.
bool HangUpNoted();

// The break in words, for the log: "hung up (SIGHUP)", "hung up (the line
// closed)" for a hang-up the program found itself, "terminated (SIGTERM)",
// "interrupted (SIGINT)" or, for the caller's interrupt on the line,
// "interrupted (Ctrl-C from the caller)"; the first hang-up or termination
// names it, and outweighs a Ctrl-C that came with it.
const char* BreakInWords();

// A descriptor that becomes readable when a break comes, so that a blocking
// wait for input wakes up for it: made at the first call after
// InstallBreakHandlers (a run that never sleeps in a wait makes none), and
// readable at once when a break was noted before. -1 before
// InstallBreakHandlers, or when it cannot be made.
int BreakWakeDescriptor();

// Empties the wake descriptor after the break has been seen.
void DrainBreakWake();

// A function the signal handler calls after noting a break, for a wait
// whose blocking call a signal can miss (it came just before the call):
// it must be async-signal-safe. Null for none.
using BreakNudge = void (*)();
void SetBreakNudge(BreakNudge nudge);

// A wait that sleeps calls WatchLineWhileWaiting first: the watch of the
// caller's line that the console gives here is then started (it keeps
// track of whether it runs already), so that a hang-up that no signal tells
// of still ends the wait. A run that never sleeps in a wait starts none.
using LineWatchStart = void (*)();
void SetLineWatchStart(LineWatchStart start);
void WatchLineWhileWaiting();

// Acting on a break is the console's: it gives its CheckBreak when it
// starts, and the keyboard and the text files act on a pending break
// through ActOnBreak. Before that a break stays pending.
using BreakAction = void (*)();
void SetBreakAction(BreakAction action);
void ActOnBreak();
