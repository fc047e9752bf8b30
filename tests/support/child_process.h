// The built programs run as the BBS runs them: in a working directory of
// their own, with input at its end (so that every key wait ends at once) and
// their output caught in a file.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts argv[0] with argv in directory; stdout and stderr go to outputPath,
// or to /dev/null when it is empty. beforeExec, when given, runs in the
// child just before the program starts (to set a limit, say).
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& directory,
                   const std::string& outputPath = "", void (*beforeExec)() = nullptr);

// In a forked child: becomes argv[0] run with argv; ends with 127 when that
// fails.
[[noreturn]] void ExecProgram(const std::vector<std::string>& argv);

// The exit status, or 128 + the signal that ended the process.
int WaitForProgram(pid_t child);

struct ProgramRun {
    int Status = -1;
    std::string Output;
};

// Runs argv to its end in directory and returns its status and output.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                      void (*beforeExec)() = nullptr);

// Same, the output caught through a pipe: no file size limit that
// beforeExec sets can cut it short.
ProgramRun RunProgramThroughPipe(const std::vector<std::string>& argv, const std::string& directory,
                                 void (*beforeExec)());
