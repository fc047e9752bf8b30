// The list files: LAST.CFG in the current directory names the directory of
// LAST.DAT, which holds one line per caller, oldest first, ten once full.
#pragma once

#include "list/caller_lines.h"
#include "list/list_config.h"
