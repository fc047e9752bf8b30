#include "sharedio/region_lock.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "tasking/delay.h"

RegionLockState RegionLock;

void InitRegionLock() {
    RegionLock = {};
    Registers regs;
    regs.SetAH(DosGetVersion);
    Intr(IntDos, regs);
    RegionLock.DosVersion.Major = regs.AL();
    RegionLock.DosVersion.Minor = regs.AH();
}

void UseMultiNode(bool multiNode) {
    RegionLock.MultiNode = multiNode;
}

namespace {

// Region locks came with DOS 3.30 as far as this system relies on them.
bool DosSupportsLocking() {
    const DosVersionNumber& version = RegionLock.DosVersion;
    return version.Major > 3 || (version.Major == 3 && version.Minor >= 30);
}

const char* ShareErrorMessage(DosError error) {
    switch (error) {
    case ErrInvalidFunction:
        return "Share not detected.  Load SHARE.EXE or equivalent.";
    case ErrInvalidHandle:
        return "Invalid file handle";
    case ErrSharingBufferOverflow:
        return "SHARE buffer overflow";
    default:
        return nullptr;
    }
}

// The wait after a failed attempt. A region that another process holds is
// waited for in the system when the delays keep real time: the wait lasts
// at most as long as the delay would, and takes the lock the moment the
// holder lets go (0). Otherwise the delay, and the attempt's answer stands.
DosError WaitAfterFailedAttempt(uint8_t action, int32_t handle, uint32_t offset, uint32_t length,
                                DosError result) {
    if (action != LockAction || result != ErrLockViolation || !DelaysRunOnRealClock()) {
        DelayTicks(RetryDelayTicks);
        return result;
    }
    DosError waited = WaitLockFileRegion(handle, offset, length, RetryDelayTicks);
    CheckBreak(); // a Ctrl-Break or hang-up ends the wait early
    if (waited != ErrNone && waited != ErrLockViolation) {
        // The wait's own attempt failed otherwise than on the holder: as a
        // failed attempt, it ends the program for 1, 6 and 36, and is
        // followed by the delay that the wait did not make.
        ReportShareError(waited);
        DelayTicks(RetryDelayTicks);
    }
    return waited;
}

} // namespace

DosError LockRegionWithRetries(uint8_t action, int32_t handle, uint32_t offset, uint32_t length) {
    if (!RegionLock.MultiNode) {
        return ErrNone;
    }
    if (!DosSupportsLocking()) {
        ReportDosTooOld();
    }
    DosError result = ErrNone;
    int attempts = 0;
    do {
        result = LockFileRegion(handle, action, offset, length);
        if (result != ErrNone) {
            ReportShareError(result);
            result = WaitAfterFailedAttempt(action, handle, offset, length, result);
            ++attempts;
        }
    } while (result != ErrNone && attempts < LockAttempts);
    return result;
}

void ReportShareError(DosError error) {
    const char* message = ShareErrorMessage(error);
    if (message == nullptr) {
        return;
    }
    WriteLineEnd();
    WriteReportLine(message, error);
    Halt(ExitSharingFailed);
}

void ReportDosTooOld() {
    WriteReportLine("DOS 3.3 or higher is required for running multinode systems.");
    Halt(ExitSharingFailed);
}
