// A built program run on a pseudo-terminal, as a BBS runs a door: standard
// input and output are the terminal, standard error goes where the test says
// (a file, as a BBS's log; or the terminal itself). Keys may be typed ahead.
#pragma once

#include <string>
#include <vector>

enum class ErrorOutput {
    LogFile,           // a file of its own
    SameDescriptor,    // a duplicate of standard output
    TerminalOpenAgain, // the same terminal, opened a second time
};

struct TerminalRunSetup {
    std::string TypedAhead;               // on the terminal before the program starts
    std::string Keys;                     // typed once the program has shown something
    std::vector<std::string> Environment; // "NAME=value" set, "NAME" removed
    ErrorOutput Errors = ErrorOutput::LogFile;
};

struct TerminalRun {
    int Status = -1;        // exit status, or 128 + the signal
    std::string Output;     // what the program sent to the terminal
    std::string Log;        // what it wrote to standard error (LogFile only)
    std::string InputLeft;  // typed-ahead bytes the program did not read
    bool ModesKept = false; // the terminal's modes are as they were before
};

// Setups for the common cases.
TerminalRunSetup TypedBeforeStart(const std::string& bytes);
TerminalRunSetup KeysTyped(const std::string& keys, ErrorOutput errors = ErrorOutput::LogFile);

// Runs argv[0] (a path) with argv in directory until it ends (at most about
// 20 seconds; then it is killed).
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& directory,
                          const TerminalRunSetup& setup = {});
