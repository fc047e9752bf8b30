// Writing a new LAST.DAT without ever exposing a torn one: the lines go to
// LAST.TMP beside it, which is put on the disk and then renamed over
// LAST.DAT. The caller holds the list lock (list_lock.h), so one fixed
// temporary name serves every writer; a stale one is truncated and reused.
//
// A failure at any step ends the program with the run-time error report;
// LAST.DAT then stays as it was and LAST.TMP is erased by an end-of-program
// handler that is installed for the time of the rewrite (so Ctrl-Break and
// hang-up clean up as well).
#pragma once

#include <string_view>

void BeginListRewrite();

// One line of the new list and its line end.
void WriteListLine(std::string_view line);

// Puts the new list in place of LAST.DAT.
void FinishListRewrite();
