#include "platform/machine/exit_chain.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

struct ExitChainState {
    ExitHandler CurrentHandler = nullptr;
    EndSteps Steps;
};

ExitChainState Chain;

// Runs the chain: each handler is taken out of the slot before it runs and
// puts back the one it replaced, so the chain ends when the slot stays empty.
// A handler that ends the program again (a failure while closing) comes back
// here and the handlers after it still run; none runs twice, as each one is
// out of the slot while it runs.
void RunExitHandlers() {
    while (Chain.CurrentHandler != nullptr) {
        ExitHandler handler = Chain.CurrentHandler;
        Chain.CurrentHandler = nullptr;
        handler();
    }
}

// A 16-bit tag of the source file's name without its directory, so that the
// place of a failure is the same in every build of the same source.
uint16_t FileTag(std::string_view file) {
    size_t slash = file.find_last_of('/');
    if (slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    uint16_t tag = 0;
    for (unsigned char c : file) {
        tag = uint16_t(tag * 31 + c);
    }
    return tag;
}

[[noreturn]] void EndProgram(int status) {
    if (ProgramEndOverride != nullptr) {
        ProgramEndOverride(status);
    }
    if (Chain.Steps.Release != nullptr) {
        Chain.Steps.Release();
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

void BeginEnd() {
    if (Chain.Steps.Begin != nullptr) {
        Chain.Steps.Begin();
    }
}

} // namespace

void (*ProgramEndOverride)(int status) = nullptr;

ExitHandler InstallExitHandler(ExitHandler handler) {
    ExitHandler previous = Chain.CurrentHandler;
    Chain.CurrentHandler = handler;
    return previous;
}

void RestoreExitHandler(ExitHandler handler) {
    Chain.CurrentHandler = handler;
}

void SetEndSteps(const EndSteps& steps) {
    Chain.Steps = steps;
}

void Halt(int status) {
    BeginEnd();
    RunExitHandlers();
    EndProgram(status);
}

std::string FormatRunErrorReport(uint16_t code, uint32_t place) {
    char text[48];
    std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", unsigned(code),
                  unsigned(place >> 16), unsigned(place & 0xFFFF));
    return text;
}

void RunError(uint16_t code, const char* file, int line) {
    uint32_t place = (uint32_t(FileTag(file)) << 16) | (uint32_t(line) & 0xFFFF);
    {
        // Every text is gone before the end, which never returns here.
        // The failure is taken before the handlers, whose own closes and
        // erases may fail too.
        std::string failure;
        if (Chain.Steps.FailureText != nullptr) {
            failure = Chain.Steps.FailureText(code);
        }
        BeginEnd();
        RunExitHandlers();
        if (Chain.Steps.Report != nullptr) {
            Chain.Steps.Report(FormatRunErrorReport(code, place), failure);
        }
    }
    EndProgram(code);
}

void AbandonProgram(uint16_t code, std::string_view failure, const char* file, int line) {
    uint32_t place = (uint32_t(FileTag(file)) << 16) | (uint32_t(line) & 0xFFFF);
    BeginEnd();
    if (Chain.Steps.Report != nullptr) {
        Chain.Steps.Report(FormatRunErrorReport(code, place), failure);
    }
    if (Chain.Steps.Release != nullptr) {
        Chain.Steps.Release();
    }
    // Every thread goes: the program's own at once where its call waits
    // killably, else as soon as the call is answered.
    std::_Exit(code);
}

std::string RunErrorLogLine(std::string_view report, std::string_view failure) {
    size_t end = report.find_last_of('.');
    return std::string(report.substr(0, end)) + ": " + std::string(failure);
}
