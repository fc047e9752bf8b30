// LAST.DAT's lines: one per caller, oldest first, ten once full.
#pragma once

#include "platform/files.h"
#include "platform/machine.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t CallerLineMax = 70;
constexpr int CallerCount = 10;

using CallerLine = std::string;
// Entry 1 (the oldest) is CallerLines[0], entry 10 (the newest) CallerLines[9].
using CallerLines = std::array<CallerLine, CallerCount>;

CallerLines ReadCallerLines();

// The same, and the version of the file that was read (caller_screen.h
// compares it before the list is replaced).
CallerLines ReadCallerLines(FileIdentity& read);

// What a reading of the list found without changing anything.
struct ListReading {
    CallerLines Lines;
    bool Found = false;       // a missing list reads as ten empty entries
    int64_t ModifiedTime = 0; // seconds since 1970 UTC, when found
};

// Reads the list at path by the same rules as ReadCallerLines, but creates
// nothing, takes no lock and ends nothing: a missing file is an empty list
// (ErrNone, Found false); any other failure is answered (a path longer than
// the file layer takes: ErrPathNotFound).
DosError PeekCallerLines(std::string_view path, ListReading& reading);

// The new caller's line; CR, LF and Ctrl-Z in a field become blanks, so
// that the caller is always one line of the list.
std::string FormatCallerLine(std::string_view callerName, std::string_view callerCity,
                             std::string_view loggedOn, std::string_view baudRate);
