// The DOS region lock with its retries, and the reports that end the program
// when file sharing is missing or fails. Locking is active only on a host BBS
// with more than one node.
#pragma once

#include "platform/machine.h"

#include <cstdint>

struct DosVersionNumber {
    uint8_t Major = 0;
    uint8_t Minor = 0; // hundredths: 30 for 3.30
};

// The DOS version taken at start, and whether the region locks are on.
struct RegionLockState {
    bool MultiNode = false;
    DosVersionNumber DosVersion;
};

extern RegionLockState RegionLock;

// Takes the DOS version and turns the locks off until UseMultiNode.
void InitRegionLock();

// Turns the region locks on for a host BBS with more than one node, off for
// a single node.
void UseMultiNode(bool multiNode);

// action 0 locks, 1 unlocks; up to LockAttempts attempts RetryDelayTicks
// apart, nothing at all on a single-node BBS. Returns 0 or the DOS error of
// the last attempt. A wait in the system between lock attempts answers as
// an attempt does: its errors 1, 6 and 36 end the program too.
DosError LockRegionWithRetries(uint8_t action, int32_t handle, uint32_t offset, uint32_t length);

// Ends the program (ExitSharingFailed) for errors 1, 6 and 36; returns for any other.
void ReportShareError(DosError error);

[[noreturn]] void ReportDosTooOld();
