// LAST.CFG in the current directory names the directory of LAST.DAT; the
// paths of the list and of the files beside it.
#pragma once

#include "platform/machine.h"

#include <string>
#include <string_view>

constexpr size_t ListDirectoryMax = 40;

extern std::string ListDirectory;

// Whether LAST.CFG was read; on failure its message has been shown and a
// line read from the keyboard.
bool LoadListConfig();

// Reads the first line of LAST.CFG into ListDirectory like LoadListConfig,
// but quietly: no message, no key, no end of the program. Answers the error
// of the open (ListDirectory then stays as it was) or of the reading.
DosError PeekListConfig();

// Names the list file itself (a path of any length, from a command line),
// in place of LAST.DAT in ListDirectory; its lock and temporary files are
// then beside it.
void UseListFile(std::string_view path);

// ListDirectory followed by "\LAST.DAT", or the file UseListFile named.
std::string ListFilePath();

// The file that ListFilePath stands for: itself, or the target of a link
// there that its directory's owner or this user made. Another user's link
// could make the programs show and rewrite any file they may read, so it
// ends the program with run-time error 5.
std::string ListFileTarget();

// The file called name beside ListFileTarget: the list's lock and temporary
// files live with the list itself, also when a link leads there (in the
// current directory for a list named without a directory). A path too long
// for a file name ends the program with run-time error 3.
std::string ListSiblingPath(std::string_view name);

// The same beside target, a ListFileTarget just asked for: a step that
// needs the list and names beside it follows the sysop's link once.
std::string ListSiblingPath(std::string_view name, std::string_view target);
