#include "list/list_lock.h"

#include "list/list_files.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"

namespace {

struct ListLockState {
    DosFile File; // LAST.LCK, open while the lock is held
    bool Held = false;
    ExitHandler Previous = nullptr;
};

ListLockState LockState;

// Every end lets go of the lock before anything more is written to the
// terminal (a report, the "^C" of a break, the rest of the screen): a
// terminal that takes its output slowly must never keep other nodes waiting.
void ReleaseListLockAtEnd() {
    ReleaseListLock();
}

// Two processes may create it at once: both get the same empty file. A list
// this user may not write refuses it with error 5, before anything changes.
void OpenLockFile(DosFile& file) {
    AssignFile(file, ListLockPath());
    StopOnError(OpenGuardFile(file, 1, ListFileTarget()));
}

} // namespace

std::string ListLockPath() {
    return ListSiblingPath("LAST.LCK");
}

bool TakeListLock() {
    OpenLockFile(LockState.File);
    DosError error = WaitLockFileRegion(LockState.File.Handle, 0, 1, ListLockWaitTicks);
    if (error == ErrNone) {
        LockState.Held = true;
        LockState.Previous = InstallExitHandler(ReleaseListLockAtEnd);
        return true;
    }
    CheckBreak(); // a Ctrl-Break or hang-up ends the wait early
    // A lock still held elsewhere gives false; any other answer ends the program.
    StopOnError(error == ErrLockViolation ? ErrNone : error);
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
    RestoreExitHandler(LockState.Previous);
    // Closing LAST.LCK drops the lock as well; the unlock only says so
    // explicitly, and its answer changes nothing.
    LockFileRegion(LockState.File.Handle, UnlockAction, 0, 1);
    CloseFile(LockState.File);
}
