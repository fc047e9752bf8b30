// Writing a new LAST.DAT without ever exposing a torn one: the lines go to a
// temporary file of this process's own beside the list (LAST<number>.TMP),
// created new, never through a link, which is put on the disk and then
// renamed over the list. It takes the list's permission bits and group (and
// owner, for the superuser), so the list keeps what the sysop set up; a list
// this user may not write is refused with error 5 and left alone. The caller
// holds the list lock (list_lock.h), so any temporary file found beside the
// list is a stale one of a writer that was killed; those this user may erase
// are erased first.
//
// Where the directory refuses new files to this user (LAST.LCK or the
// temporary file) but LAST.DAT itself may be written, the list is
// overwritten in place instead, under the lock (list_lock.h): the whole new
// list in one write, the rest cut off, and put on the disk. A crash in the
// middle of that can tear it; the log says so once.
//
// A failure at any step ends the program with the run-time error report;
// LAST.DAT then stays as it was and the temporary file is erased by an
// end-of-program handler that is installed for the time of the rewrite (so
// Ctrl-Break and hang-up clean up as well).
#pragma once

#include "platform/files.h"

#include <string_view>

void BeginListRewrite();

// One line of the new list and its line end.
void WriteListLine(std::string_view line);

// Puts the new list in place of LAST.DAT (of its link's target), when the
// list lock still holds (ListLockStillHeld) and LAST.DAT is still the
// version read (an empty identity: still missing). Otherwise the new list
// is discarded and false returned: the list must be read and written
// again under a lock that holds. The rename is put on the disk by
// SyncListRewrite, which the caller runs once it has let the list lock go
// (other nodes need not wait for the disk) and before the list is shown.
bool FinishListRewrite(const FileIdentity& read);

// Puts the directory of the last finished rewrite on the disk; nothing when
// there is none since the last call.
void SyncListRewrite();
