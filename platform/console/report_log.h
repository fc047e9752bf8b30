// The BBS's log: BBS packages capture a door's standard error into their log,
// one line a message. When standard error is not the caller's terminal (not
// the same open file as standard output), every report the program shows on
// the screen is also written there as one plain line, "<program>: <text>",
// without any control or escape sequence. When standard error is the
// terminal itself, nothing is written there.
#pragma once

#include <string>
#include <string_view>

// Takes the screen's and the log's descriptors and the program's name, and
// decides whether there is a log apart from the screen. A program without a
// name keeps no log.
void InitReportLog(int screenDescriptor, int logDescriptor, std::string_view programName);

// The screen is now on screenDescriptor (the caller's line): the log is
// kept apart from the screen as above.
void MoveReportScreen(int screenDescriptor);

// Whether reports go to the log.
bool ReportLogOpen();

// Writes "<program>: <text>" and a line feed to the log in one write, when
// there is one. The text is in code page 437, as on the screen; trailing
// blanks and line ends are dropped. It goes out in UTF-8 when the terminal
// gets UTF-8, else as code page 437 bytes with the control codes and the
// bytes 80h-9Fh as printable look-alikes (a log is no code page 437
// terminal).
void LogReport(std::string_view text);

// A report of a program that ends before it shows anything: "<program>:
// <text>" as one plain line (as on the log) on standard error, and on the
// terminal (standard output) as well when standard error is another file,
// so that both the sysop's log and the caller see it. Needs no InitReportLog.
void ReportBeforeScreen(std::string_view programName, std::string_view text);

// What the program is doing and what an end now means for the caller, for
// the line that a break leaves on the log: "<program>: hung up (SIGHUP)
// while waiting for LAST.DAT; caller not recorded". Both empty at start.
void SetRunStep(std::string_view step);
const std::string& RunStep();
void SetRunOutcome(std::string_view outcome);

// Writes that line, the break given in words (break_signals.h).
void LogBreak(std::string_view how);

// Whether two descriptors are the same open file, or the same terminal.
bool SameOpenFile(int first, int second);
