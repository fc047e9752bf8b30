// The lock that serialises every change of LAST.DAT between processes: an
// exclusive lock on byte 0 of LAST.LCK beside the list (beside the target
// of the sysop's link, when LAST.DAT is one). LAST.LCK is the list's guard
// file: every user who may write the list can open it, and no one who may
// only read it, so a reader cannot hold up a recorder. Where the directory
// takes no new files from this user and no LAST.LCK is there, the lock is a
// byte of LAST.DAT itself, far beyond its end. Readers of an
// existing list never take the lock; the rename that puts a new list in
// place is atomic, so they always find a whole list.
#pragma once

#include "platform/machine.h"

#include <cstdint>
#include <string>

// Takes the lock, waiting while another process holds it, for at most
// ListLockWaitTicks. The wait is in the system: the next waiter gets the
// lock as soon as the holder lets go. A lock taken on a LAST.LCK that was
// removed or replaced meanwhile is let go, and the file of that name now is
// opened and locked instead. Before a wait, waiting (when given) runs.
// False when the wait reached its bound; the list must then be left alone.
// Any failure other than the lock being held ends the program with the
// run-time error report.
bool TakeListLock(void (*waiting)() = nullptr);

// Whether this process holds the lock.
bool ListLockHeld();

// Whether the lock held is one of LAST.DAT itself: the directory refused
// LAST.LCK to this user, but the list may be written (list_rewrite.h then
// rewrites it in place).
bool ListLockOnListItself();

// Whether the lock this process took still holds off every other process:
// a server of a network file system that restarted has forgotten every
// lock, and a LAST.LCK removed while it was held lets another process lock
// a new one. Looked at just before the new list is put in place.
bool ListLockStillHeld();

void ReleaseListLock();

// LAST.LCK, beside the list.
std::string ListLockPath();
