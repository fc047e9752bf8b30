#include "list/list_lock.h"

#include "list/list_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace {

struct ListLockState {
    DosFile File; // LAST.LCK (or LAST.DAT itself), open while the lock is held
    bool Held = false;
    bool OnListItself = false; // the directory refused LAST.LCK
    uint32_t Offset = 0;       // the locked byte
    ExitHandler Previous = nullptr;
};

ListLockState LockState;

// Every end lets go of the lock before anything more is written to the
// terminal (a report, the "^C" of a break, the rest of the screen): a
// terminal that takes its output slowly must never keep other nodes waiting.
void ReleaseListLockAtEnd() {
    ReleaseListLock();
}

// Where the directory refuses new files to this user but LAST.DAT itself
// may be written (a list of the group's in a directory of root's), the lock
// is a byte of LAST.DAT far beyond any list's end, so that no reader's
// transfer ever meets it. Every recorder that meets the directory so locks
// the same byte.
constexpr uint32_t ListItselfLockOffset = 0x7FFFFFFE;

// Opens LAST.DAT itself for its lock when the directory refused LAST.LCK:
// only when no LAST.LCK is there (one that is there and refused is a
// planted one, or one of a user who may not write the list) and the list
// exists as a regular file, not reached through a link, that this user may
// write.
bool OpenListItself(DosFile& file) {
    FileIdentity lockFile;
    if (IdentifyNamedFile(ListLockPath(), lockFile) != ErrFileNotFound ||
        DirectoryTakesNewFiles(ListLockPath())) {
        return false;
    }
    AssignFile(file, ListFileTarget());
    return OpenFileWithMode(file, 1, AccessReadWrite | ShareDenyNone | OpenPlainFile) == ErrNone;
}

// Two processes may create it at once: both get the same empty file. A list
// this user may not write refuses it with error 5, before anything changes.
void OpenLockFile(DosFile& file) {
    std::string target = ListFileTarget();
    AssignFile(file, ListSiblingPath("LAST.LCK", target));
    DosError error = OpenGuardFile(file, 1, target);
    LockState.OnListItself = false;
    LockState.Offset = 0;
    if (error == ErrAccessDenied) {
        // The refusal of LAST.LCK is what the log must name, not what the
        // list itself answered.
        SetFileFailureAside();
        if (OpenListItself(file)) {
            LockState.OnListItself = true;
            LockState.Offset = ListItselfLockOffset;
            return;
        }
        PutFileFailureBack();
    }
    StopOnError(error);
}

// Whether the open LAST.LCK is still the file of that name. One removed
// (or replaced) while it was opened or held guards nothing any more:
// another process may have made a new one and locked that.
bool LockFileStillNamed(const DosFile& file) {
    FileIdentity opened, named;
    DosError error = LocateOpenFile(file, opened);
    if (error == ErrNone) {
        error = IdentifyNamedFile(file.Name, named);
    }
    if (error == ErrFileNotFound) {
        return false;
    }
    StopOnError(error);
    return opened.SameFile(named);
}

// A LAST.LCK removed or replaced under a new lock is opened and locked
// again, this many times at most; then the list counts as busy.
constexpr int LockFileOpenings = 5;

} // namespace

std::string ListLockPath() {
    return ListSiblingPath("LAST.LCK");
}

bool TakeListLock(void (*waiting)()) {
    for (int opening = 1; opening <= LockFileOpenings; ++opening) {
        OpenLockFile(LockState.File);
        // One attempt first, so that whoever waits can be told so.
        DosError error = WaitLockFileRegion(LockState.File.Handle, LockState.Offset, 1, 0);
        if (error == ErrLockViolation) {
            if (waiting != nullptr) {
                waiting();
            }
            error =
                WaitLockFileRegion(LockState.File.Handle, LockState.Offset, 1, ListLockWaitTicks);
        }
        if (error != ErrNone) {
            CheckBreak(); // a Ctrl-Break or hang-up ends the wait early
            // A lock still held elsewhere gives false; any other answer ends
            // the program.
            StopOnError(error == ErrLockViolation ? ErrNone : error);
            break;
        }
        if (LockFileStillNamed(LockState.File)) {
            LockState.Held = true;
            LockState.Previous = InstallExitHandler(ReleaseListLockAtEnd);
            return true;
        }
        CloseFile(LockState.File); // lets go of a lock that guards nothing
    }
    CloseFile(LockState.File);
    return false;
}

bool ListLockHeld() {
    return LockState.Held;
}

bool ListLockOnListItself() {
    return LockState.Held && LockState.OnListItself;
}

bool ListLockStillHeld() {
    if (!LockState.Held) {
        return false;
    }
    // Taken again on the same open file, without waiting: still this
    // process's, or free again and now taken, the request succeeds; another
    // process that took it meanwhile makes it fail.
    return LockFileRegion(LockState.File.Handle, LockAction, LockState.Offset, 1) == ErrNone &&
           LockFileStillNamed(LockState.File);
}

void ReleaseListLock() {
    if (!LockState.Held) {
        return;
    }
    LockState.Held = false;
    RestoreExitHandler(LockState.Previous);
    // Closing LAST.LCK drops the lock: the lock belongs to this one opening
    // of it, which no other descriptor shares (the programs never fork or
    // duplicate one), so no unlock is asked first.
    CloseFile(LockState.File);
}
