// Exit statuses of the programs, one row each of the README's table of
// statuses. A run-time error report ends with the error's own number instead
// (3 path not found, 5 access denied, 101 disk full, ...). A normal end, also
// after "Cannot open config file - Press <ENTER> to continue ", returns 0.
#pragma once

// CONFIG.SL2 has a version the programs do not support.
constexpr int ExitVersionMismatch = 1;

// The viewer's export options cannot be followed (a message on standard
// error says why).
constexpr int ExitExportMistake = 1;

// In drop-file mode: the drop file cannot be read, is of no known kind or
// lacks a line the mode needs, or the drop-file command line cannot be
// followed (a one-line message says what is wrong).
constexpr int ExitDropFileFault = 1;

// File sharing failed, a shared read or write failed for good, or LAST.DAT
// stayed locked by another node for the whole bounded wait.
constexpr int ExitSharingFailed = 2;

// After "Cannot open config file - Press <ENTER> to continue ": CONFIG.SL2,
// NODES.SL2 or USER.SL2 could not be found or opened because the file
// system failed (an I/O error, a server that cannot be reached), which the
// file layer answers with DOS's general failure. A file that is not there
// keeps the normal end: a BBS without these files is no failure.
constexpr int ExitHostFilesFailed = 31;

// Ctrl-C, a hang-up or a termination signal.
constexpr int ExitBreak = 255;
