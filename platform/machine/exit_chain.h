// Ending the program. Every end (normal end, Halt with a status, the run-time
// error report, Ctrl-Break) runs the end-of-program handlers, last installed
// first, then hands the console back to the terminal and exits.
//
// The chain works like a single "current handler" slot: a module remembers
// the handler that was current when it installed its own, and its handler
// makes that one current again before doing its work, so the chain goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using ExitHandler = void (*)();

// Makes handler current and returns the one it replaces.
ExitHandler InstallExitHandler(ExitHandler handler);

// Makes handler current again (used by a handler to pass the chain on).
void RestoreExitHandler(ExitHandler handler);

// Ends the program with the given exit status after running the handlers.
[[noreturn]] void Halt(int status);

// Ends the program with the run-time error report:
// "Runtime error NNN at SSSS:OOOO." CR LF, exit status = code.
// The place is derived from the caller's source file and line (builtins, as
// clang 14 cannot compile std::source_location of libstdc++ 12).
[[noreturn]] void RunError(uint16_t code, const char* file = __builtin_FILE(),
                           int line = __builtin_LINE());

// Ends the program with the run-time error report when error is not 0. The
// report names the place of this call, so that each failing step has a
// place of its own.
inline void StopOnError(uint16_t error, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE()) {
    if (error != 0) {
        RunError(error, file, line);
    }
}

// Takes over the very last step of every end, after the handlers have run and
// any report has been written, in place of handing the console back and
// leaving the process. Null (the default) for the programs; set only by a
// harness that runs the program's code many times in one process, whose
// function goes back into its own loop and never returns.
extern void (*ProgramEndOverride)(int status);

// Text of the run-time error report for code at a place (for tests).
// place: segment in the high 16 bits, offset in the low 16 bits.
std::string FormatRunErrorReport(uint16_t code, uint32_t place);

// The report's line on the BBS's log, when the file layer knows what
// failed: "Runtime error 005 at F4E1:001D: creating /srv/bbs/list/LAST.LCK:
// Permission denied".
std::string RunErrorLogLine(std::string_view report, std::string_view failure);
