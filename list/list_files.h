// The list files: LAST.CFG in the current directory names the directory of
// LAST.DAT, which holds one line per caller, oldest first, ten once full.
#pragma once

#include "platform/dos_errors.h"

#include <array>
#include <cstdint>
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

// Reads the first line of LAST.CFG into ListDirectory like ReadListConfig,
// but quietly: no message, no key, no end of the program. Answers the error
// of the open (ListDirectory then stays as it was) or of the reading.
DosError LoadListConfig();

// ListDirectory followed by "\LAST.DAT".
std::string ListFilePath();

// The file that ListFilePath stands for: itself, or the target of a link
// there that its directory's owner or this user made. Another user's link
// could make the programs show and rewrite any file they may read, so it
// ends the program with run-time error 5.
std::string ListFileTarget();

// The file called name beside ListFileTarget: the list's lock and temporary
// files live with the list itself, also when a link leads there. A path
// too long for a file name ends the program with run-time error 3.
std::string ListSiblingPath(std::string_view name);

CallerLines LoadCallerLines();

// What a reading of the list found without changing anything.
struct ListReading {
    CallerLines Lines;
    bool Found = false;       // a missing list reads as ten empty entries
    int64_t ModifiedTime = 0; // seconds since 1970 UTC, when found
};

// Reads the list at path by the same rules as LoadCallerLines, but creates
// nothing, takes no lock and ends nothing: a missing file is an empty list
// (ErrNone, Found false); any other failure is answered (a path longer than
// the file layer takes: ErrPathNotFound).
DosError ReadCallerLines(std::string_view path, ListReading& reading);

// The new caller's line; CR, LF and Ctrl-Z in a field become blanks, so
// that the caller is always one line of the list.
std::string FormatCallerLine(std::string_view callerName, std::string_view callerCity,
                             std::string_view loggedOn, std::string_view baudRate);
