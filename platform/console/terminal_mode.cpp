#include "platform/console/terminal_mode.h"

// The kernel's own termios, not the C library's (which is larger and
// converted by tcgetattr): the two headers cannot meet in one file.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cstddef>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(TerminalMode) == sizeof(struct termios));
static_assert(offsetof(TerminalMode, Discipline) == offsetof(struct termios, c_line));
static_assert(offsetof(TerminalMode, Chars) == offsetof(struct termios, c_cc));
static_assert(sizeof(TerminalMode::Chars) == NCCS);

bool ReadTerminalMode(int descriptor, TerminalMode& mode) {
    struct termios kernel;
    if (syscall(SYS_ioctl, descriptor, TCGETS, &kernel) != 0) {
        return false;
    }
    std::memcpy(static_cast<void*>(&mode), &kernel, sizeof kernel);
    return true;
}

bool WriteTerminalMode(int descriptor, const TerminalMode& mode) {
    struct termios kernel;
    std::memcpy(&kernel, &mode, sizeof kernel);
    return syscall(SYS_ioctl, descriptor, TCSETS, &kernel) == 0;
}
