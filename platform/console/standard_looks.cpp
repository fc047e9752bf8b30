#include "platform/console/standard_looks.h"

#include <cerrno>

namespace {

struct StandardLooksState {
    bool InputAnswered = false; // the mode request of 0 was answered, once
    bool InputIsTerminal = false;
    TerminalMode InputMode;
    bool Looked[3] = {};
    struct stat Look[3] = {};
};

StandardLooksState Standard;

} // namespace

void LookAtStandardDescriptors(bool closed[3]) {
    Standard = {};
    Standard.InputIsTerminal = ReadTerminalMode(0, Standard.InputMode);
    closed[0] = !Standard.InputIsTerminal && errno == EBADF;
    Standard.InputAnswered = !closed[0];
    for (int fd = 1; fd <= 2; ++fd) {
        Standard.Looked[fd] = fstat(fd, &Standard.Look[fd]) == 0;
        closed[fd] = !Standard.Looked[fd] && errno == EBADF;
    }
}

bool TakeStandardLook(int descriptor, struct stat& info) {
    if (descriptor < 1 || descriptor > 2 || !Standard.Looked[descriptor]) {
        return false;
    }
    Standard.Looked[descriptor] = false;
    info = Standard.Look[descriptor];
    return true;
}

bool TakeStandardInputMode(bool& read, TerminalMode& mode) {
    if (!Standard.InputAnswered) {
        return false;
    }
    Standard.InputAnswered = false;
    read = Standard.InputIsTerminal;
    if (read) {
        mode = Standard.InputMode;
    }
    return true;
}
