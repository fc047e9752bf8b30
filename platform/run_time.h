// The program's run time: start-up, the command tail and the environment.
#pragma once

#include <string>
#include <string_view>

constexpr int MaxCommandTail = 127;

// What a program tells about itself: its name (the prefix of its reports
// on the BBS's log), its version, the forms of its command line (one a
// line, each after the program's name) and the rest of the text of --help.
struct ProgramAbout {
    std::string_view Name;
    std::string_view Version;
    std::string_view Synopsis;
    std::string_view Usage;
};

// Program start. A command line of exactly one argument, "--help" or
// "--version", is answered first: the usage, or the name and version, go to
// standard output under the name the program was started by (an installed
// program's name differs from the build's) and the program ends with status 0, before anything
// touches the terminal, the keyboard or a file. Any other command line is
// taken as the command tail; then /dev/null is given to whichever of the
// standard descriptors the parent left closed, an interval timer it left
// running is stopped, the handlers of Ctrl-C, hang-up and termination are
// installed (unblocked), the console starts on the process's standard input
// and output (a standard input closed at start is input at its end), and
// the report log on its standard error.
void InitRunTime(int argc, char** argv, const ProgramAbout& about = {});

// The name the program was started by: the last part of argv[0], or
// fallback when argv[0] is empty.
std::string InvokedName(int argc, const char* const* argv, std::string_view fallback);

// The text of --help: "Usage:" and the synopsis's forms under the program's
// name, then the rest of the usage.
std::string UsageText(const ProgramAbout& about, std::string_view program);

// Whether argv asks for the usage or the version alone.
bool AsksForHelp(int argc, const char* const* argv);
bool AsksForVersion(int argc, const char* const* argv);

// The same start for a run that leaves the terminal alone: the console is a
// screen in memory only, the terminal's mode is not touched and no key is
// read.
void InitRunTimeWithoutTerminal(int argc, char** argv);

// The terminal's part of InitRunTime, for a run begun with
// InitRunTimeWithoutTerminal that now takes the caller's terminal: the
// console on standard input and output, the report log on standard error.
void StartTerminal(const ProgramAbout& about);

// Whether standard descriptor 0, 1 or 2 was closed when the program started
// (it holds /dev/null since).
bool StandardDescriptorWasClosed(int descriptor);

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
