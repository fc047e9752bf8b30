// Ending the program. Every end (normal end, Halt with a status, the run-time
// error report, Ctrl-Break) runs the end-of-program handlers, last installed
// first, then hands the console back to the terminal (the end steps the
// console gives) and exits.
//
// The chain works like a single "current handler" slot: a module remembers
// the handler that was current when it installed its own, and its handler
// makes that one current again before doing its work, so the chain goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using ExitHandler = void (*)();

// What the console adds to every end, given when it starts: the machine
// knows no screen. Begin as the end begins (a break no longer counts from
// then on); FailureText, taken before the handlers run, what failed in words
// for a run-time error's code ("" for nothing known); Report shows the
// run-time error report and puts it on the BBS's log with that failure;
// Release hands the terminal back as the last step. Null steps are left out.
struct EndSteps {
    void (*Begin)() = nullptr;
    std::string (*FailureText)(uint16_t code) = nullptr;
    void (*Report)(std::string_view report, std::string_view failure) = nullptr;
    void (*Release)() = nullptr;
};
void SetEndSteps(const EndSteps& steps);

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

// Ends the program from a thread other than the program's own, whose call
// will not return: the run-time error report for code, its line on the log
// with failure, the terminal handed back, but none of the end-of-program
// handlers (their calls would wait on what holds the program's thread).
[[noreturn]] void AbandonProgram(uint16_t code, std::string_view failure,
                                 const char* file = __builtin_FILE(), int line = __builtin_LINE());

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
