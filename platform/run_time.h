// The program's run time: start-up, the command tail and the environment.
#pragma once

#include <string>
#include <string_view>

constexpr int MaxCommandTail = 127;

// Program start: takes the command line, gives /dev/null to whichever of
// the standard descriptors the parent left closed, stops an interval timer
// it left running, installs the handlers of Ctrl-C, hang-up and termination
// (unblocking them), and starts the console on the process's standard input
// and output; a standard input closed at start is input at its end.
void InitRunTime(int argc, char** argv);

// The same start for a run that leaves the terminal alone: the console is a
// screen in memory only, the terminal's mode is not touched and no key is
// read.
void InitRunTimeWithoutTerminal(int argc, char** argv);

// The program's arguments joined by single blanks, at most MaxCommandTail
// characters, as DOS hands the command tail over.
const std::string& CommandTail();

// Sets the command tail directly (tests).
void SetCommandTail(std::string_view tail);

// A number that no other program running on this machine has (what the
// segment of its program prefix is under DOS).
unsigned ProcessNumber();

// Value of an environment variable; empty when it is not set.
std::string GetEnvironment(std::string_view name);
