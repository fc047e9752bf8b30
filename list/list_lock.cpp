#include "list/list_lock.h"

#include "list/list_files.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"

namespace {

struct ListLockState {
    DosFile File; // LAST.LCK, open while the lock is held
    bool Held = false;
};

ListLockState LockState;

void OpenLockFile(DosFile& file) {
    AssignFile(file, ListLockPath());
    DosError error = OpenFileWithMode(file, 1, AccessReadWrite | ShareDenyNone);
    if (error == ErrFileNotFound) {
        // Two processes may create it at once: both get the same empty file.
        error = CreateFile(file, 1);
    }
    if (error != ErrNone) {
        RunError(error);
    }
}

} // namespace

std::string ListLockPath() {
    return ListDirectory + "\\LAST.LCK";
}

std::string ListTempPath() {
    return ListDirectory + "\\LAST.TMP";
}

bool TakeListLock() {
    OpenLockFile(LockState.File);
    DosError error = WaitLockFileRegion(LockState.File.Handle, 0, 1, ListLockWaitTicks);
    if (error == ErrNone) {
        LockState.Held = true;
        return true;
    }
    CheckBreak(); // a Ctrl-Break or hang-up ends the wait early
    if (error != ErrLockViolation) {
        RunError(error);
    }
    CloseFile(LockState.File);
    return false;
}

bool ListLockHeld() {
    return LockState.Held;
}

void ReleaseListLock() {
    if (!LockState.Held) {
        return;
    }
    LockState.Held = false;
    // Closing LAST.LCK drops the lock as well; the unlock only says so
    // explicitly, and its answer changes nothing.
    LockFileRegion(LockState.File.Handle, UnlockAction, 0, 1);
    CloseFile(LockState.File);
}
