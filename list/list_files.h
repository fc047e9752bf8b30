// The list files: LAST.CFG in the current directory names the directory of
// LAST.DAT, which holds one line per caller, oldest first, ten once full.
//
// Readings are named by one rule here and in the host data: Read takes what
// a file holds (ReadCallerLines hands the lines to its caller); Load reads a
// file and takes over what it says, kept in module state (LoadListConfig:
// ListDirectory; LoadConfigRecord: CONFIG.SL2's settings); Peek is either,
// done quietly: no message, no new file, no end of the program.
#pragma once

#include "list/caller_lines.h"
#include "list/list_config.h"
