// Program ends inside a fuzz target. An end of the program (Halt, RunError,
// the reports that stop it) is a normal outcome for many inputs; here it runs
// the end-of-program handlers as always and then comes back to the harness
// instead of leaving the process, so the fuzzer goes on with the next input.
//
// The way back is a longjmp over the frames between the harness and the end.
// The modules keep their state in module variables and hold no resources in
// those frames, so nothing but the harness's own bookkeeping is skipped.
#pragma once

constexpr int NoProgramEnd = -1;

// Runs run(); NoProgramEnd when it returned, else the exit status of the end
// that it reached. An end outside of this call leaves the process as usual.
int RunToProgramEnd(void (*run)());
