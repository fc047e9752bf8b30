// The list files: LAST.CFG in the current directory names the directory of
// LAST.DAT, which holds one line per caller, oldest first, ten once full.
#pragma once

#include <array>
#include <string>
#include <string_view>

constexpr size_t ListDirectoryMax = 40;
constexpr size_t CallerLineMax = 70;
constexpr int CallerCount = 10;

extern std::string ListDirectory;

using CallerLine = std::string;
// Entry 1 (the oldest) is CallerLines[0], entry 10 (the newest) CallerLines[9].
using CallerLines = std::array<CallerLine, CallerCount>;

// Whether LAST.CFG was read; on failure its message has been shown and a
// line read from the keyboard.
bool ReadListConfig();

// ListDirectory followed by "\LAST.DAT".
std::string ListFilePath();

CallerLines LoadCallerLines();

// The new caller's line; CR, LF and Ctrl-Z in a field become blanks, so
// that the caller is always one line of the list.
std::string FormatCallerLine(std::string_view callerName, std::string_view callerCity,
                             std::string_view loggedOn, std::string_view baudRate);
