// How long this system waits for other nodes: the retries of a region lock,
// the waits of a shared read or write, and the bound of the wait for
// LAST.DAT's lock, in BIOS clock ticks (about 18.2 a second).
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
