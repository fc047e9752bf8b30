// The caller's line: which descriptor the console reads keys from and draws
// the screen on. A door started by a BBS gets it either as its standard
// input and output (a local or piped run), as a serial terminal, or as the
// telnet socket of the caller's connection, inherited from the BBS node.
//
// On a serial terminal or a socket, the caller dropping the line is a
// hang-up: every wait and every write ends within a clock tick and the
// program ends with the break's status, as on a terminal hang-up. The BBS
// keeps the connection: the socket is never shut down, only this program's
// own descriptor of it is closed at the end.
#pragma once

enum class CallerLinkKind { Console, Serial, Telnet };
enum class CallerLinkResult { Attached, NotOpen, NotSocketOrTerminal };

// The console's own input (standard input) may be the caller's line as
// well: a terminal or a socket there is watched for its hang-up from the
// first wait that sleeps (a lock wait, a delay), which then ends as on the
// hang-up signal. A file, /dev/null or a pipe is local input and never
// watched. The console gives its input descriptor at its start.
void WatchConsoleLineInWaits(int inputDescriptor);

// Makes descriptor the caller's terminal for the console (keys and screen). Console: standard
// input/output as today.
CallerLinkResult AttachCallerLink(CallerLinkKind kind, int descriptor);

// Whether the console speaks telnet on the line (a socket attached as
// Telnet): bytes FFh go out doubled, commands from the caller are dropped.
bool CallerLinkIsTelnet();

// Lets go of the attached line at the end: stops watching it and closes
// this program's descriptor of it (never shutting the connection down).
// Safe to call more than once; does nothing for the console.
void ReleaseCallerLink();
