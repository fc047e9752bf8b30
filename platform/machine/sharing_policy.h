// How long this system waits for other nodes and for the file systems they
// share: the retries of a region lock, the waits of a shared read or write,
// the bound of the wait for LAST.DAT's lock, in BIOS clock ticks (about 18.2
// a second), the retries of an opening or a list read that a network file
// system answered with a stale handle, and of a missing list's creation and
// of a recording that another process came between.
#pragma once

#include <cstdint>

// A region lock is tried this many times, RetryDelayTicks apart (half a
// second): about 23 seconds in all.
constexpr int LockAttempts = 46;
constexpr int16_t RetryDelayTicks = 9;

// A shared read or write that meets another node's lock waits RetryDelayTicks
// after each attempt and tries again while it has waited no more than this
// many times: 121 attempts and 121 waits (about a minute) before it fails.
constexpr int IoWaitLimit = 120;

// A recorder waits for LAST.DAT's lock as long as the region locks of the
// host files are retried.
constexpr uint16_t ListLockWaitTicks = LockAttempts * RetryDelayTicks;

// Where a lock request cannot be cut short by a signal (a network or FUSE
// file system), the wait is made of attempts this far apart: short against
// the half-second retries, long enough not to load the lock server.
constexpr long PollingSleepNanoseconds = 20000000;

// A name whose file another client of a network file system replaced can
// answer with a stale handle (ESTALE) until its look-up is made again: an
// opening is tried this many times.
constexpr int StaleOpenAttempts = 5;

// The list is read from a fresh opening of its name again when a network
// file system's client answers with a failure of the device (31: among
// others a stale handle, the server no longer knowing a list replaced
// through another client) or has opened a list that is no longer the one
// the name names. A client keeps its look-up of a name for a while (a
// second by default on GlusterFS), so the attempts are spread over about two
// seconds; bounded, so that a file system that keeps answering so ends the
// program with its report.
constexpr int ListReadAttempts = 20;
constexpr int16_t StaleListPauseTicks = 2;

// A missing LAST.DAT is created this many times at most, each time looked
// for again: a new list that could not be put in place (the list lock did
// not hold, or another process made a list meanwhile) is made anew.
constexpr int ListCreationAttempts = 3;

// A recording whose lock was lost, or whose list another process replaced,
// before its new list was put in place is made again from the list as it is
// then, up to this many recordings in all; then the list counts as busy.
constexpr int ListRecordingAttempts = 3;
