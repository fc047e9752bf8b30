// The lock that serialises every change of LAST.DAT between processes: an
// exclusive lock on byte 0 of LAST.LCK beside LAST.DAT. Readers of an
// existing list never take it; the rename that puts a new list in place is
// atomic, so they always find a whole list.
#pragma once

#include <string>

// Exit status of a program that gave up waiting for the lock.
constexpr int ListBusyStatus = 2;

// Attempts at the lock, DelayTicks(ListLockDelay) apart: about 23 seconds.
constexpr int ListLockAttempts = 46;
constexpr int ListLockDelay = 9;

// Takes the lock, waiting while another process holds it. False when the
// wait reached its bound; the list must then be left alone. Any failure
// other than the lock being held ends the program with the run-time error
// report.
bool TakeListLock();

// Whether this process holds the lock.
bool ListLockHeld();

void ReleaseListLock();

// LAST.LCK and LAST.TMP stand beside LAST.DAT, in ListDirectory.
std::string ListLockPath();
std::string ListTempPath();
