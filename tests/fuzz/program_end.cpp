/*
 * Runs a function so that a program end inside it jumps back to the caller through
 * ProgramEndOverride and leaves its status in EndStatus.
 */
#include "tests/fuzz/program_end.h"

#include "platform/machine.h"

#include <csetjmp>

namespace {

std::jmp_buf EndJump;
volatile int EndStatus = NoProgramEnd;

[[noreturn]] void ReturnToHarness(int status) {
    EndStatus = status;
    std::longjmp(EndJump, 1);
}

} // namespace

int RunToProgramEnd(void (*run)()) {
    EndStatus = NoProgramEnd;
    ProgramEndOverride = ReturnToHarness;
    if (setjmp(EndJump) == 0) {
        run();
    }
    ProgramEndOverride = nullptr;
    return EndStatus;
}
