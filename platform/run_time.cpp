#include "platform/run_time.h"

#include "platform/console.h"

#include <cstdlib>

namespace {

std::string Tail;

} // namespace

void InitRunTime(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv[i];
    }
    SetCommandTail(tail);
    // The console installs the Ctrl-C, hang-up and termination handlers.
    InitConsole(0, 1);
}

const std::string& CommandTail() {
    return Tail;
}

void SetCommandTail(std::string_view tail) {
    Tail = std::string(tail.substr(0, MaxCommandTail));
}

std::string GetEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string() : std::string(value);
}
