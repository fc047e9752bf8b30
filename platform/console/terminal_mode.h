// A terminal's mode read and set by one request each. The C library's
// tcsetattr asks for the mode before and after setting it (three requests);
// the programs set only flags and control characters they read just before.
#pragma once

#include <cstdint>

// The mode as the kernel holds it: the flags have the values of <termios.h>,
// the control characters its indices (VMIN, VQUIT, ...).
struct TerminalMode {
    uint32_t InputFlags = 0;
    uint32_t OutputFlags = 0;
    uint32_t ControlFlags = 0;
    uint32_t LocalFlags = 0;
    uint8_t Discipline = 0;
    uint8_t Chars[19] = {};
};

// False (errno set) where descriptor is no terminal or the request fails.
bool ReadTerminalMode(int descriptor, TerminalMode& mode);
// Sets mode at once (TCSANOW).
bool WriteTerminalMode(int descriptor, const TerminalMode& mode);
