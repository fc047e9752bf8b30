#include "sharedio/region_lock.h"

#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "tasking/delay.h"

bool MultiNode = false;
DosVersionNumber DosVersion;

namespace {

constexpr int ShareFailureStatus = 2;

// Region locks came with DOS 3.30 as far as this system relies on them.
bool DosSupportsLocking() {
    return DosVersion.Major > 3 || (DosVersion.Major == 3 && DosVersion.Minor >= 30);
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

} // namespace

DosError LockRegion(uint8_t action, int32_t handle, uint32_t offset, uint32_t length) {
    if (!MultiNode) {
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
            DelayTicks(RetryDelayTicks);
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
    WriteText(message);
    WriteLineEnd();
    Halt(ShareFailureStatus);
}

void ReportDosTooOld() {
    WriteText("DOS 3.3 or higher is required for running multinode systems.");
    WriteLineEnd();
    Halt(ShareFailureStatus);
}
