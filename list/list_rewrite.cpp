#include "list/list_rewrite.h"

#include "list/list_files.h"
#include "list/list_lock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/run_time.h"

#include <cstdint>
#include <string>

namespace {

// Names taken by files this user cannot erase are passed over.
constexpr int TempNameAttempts = 10;

struct ListRewriteState {
    TextFile Temp;        // the temporary file while it is written
    std::string TempPath; // its DOS path, once this process has made it
    std::string Target;   // the list file it replaces
    bool InPlace = false; // the directory refuses new files: LAST.DAT is overwritten
    std::string NewList;  // the whole new list, in place
    bool InPlaceLogged = false;
    std::string Renamed; // the list renamed into place, its directory not yet synced
    ExitHandler Previous = nullptr;
};

ListRewriteState Rewrite;

// Opens the list itself for an overwrite: a regular file, not reached
// through a link, that this user may write.
DosError OpenListForOverwrite(DosFile& list) {
    AssignFile(list, Rewrite.Target);
    return OpenFileWithMode(list, 1, AccessReadWrite | ShareDenyNone | OpenPlainFile);
}

// Whether the directory refused the temporary file (or LAST.LCK) while the
// list itself may be written: it is then overwritten in place, which a
// crash in the middle can tear. Said once on the log.
bool OverwriteInPlace(std::string_view refused) {
    DosFile list;
    if (DirectoryTakesNewFiles(Rewrite.Target) || OpenListForOverwrite(list) != ErrNone) {
        return false;
    }
    CloseFile(list);
    if (!Rewrite.InPlaceLogged) {
        Rewrite.InPlaceLogged = true;
        LogReport("LAST.DAT is rewritten in place, which is not crash-safe: this user may "
                  "write " +
                  HostPath(Rewrite.Target) + " but not make " + std::string(refused) +
                  " beside it (its directory takes no new files)");
    }
    return true;
}

void DiscardTempFile() {
    RestoreExitHandler(Rewrite.Previous);
    AbandonText(Rewrite.Temp);
    if (!Rewrite.TempPath.empty()) {
        EraseFile(Rewrite.TempPath);
        Rewrite.TempPath.clear();
    }
}

std::string TempName(int attempt) {
    // Appended rather than "LAST" + ...: g++ 12 warns falsely of an overlap
    // when a literal is prepended to a temporary string.
    std::string name = "LAST";
    name += std::to_string(ProcessNumber());
    if (attempt > 0) {
        name += '_';
        name += std::to_string(attempt);
    }
    return ListSiblingPath(name + ".TMP", Rewrite.Target);
}

} // namespace

void BeginListRewrite() {
    Rewrite.Target = ListFileTarget();
    Rewrite.TempPath.clear();
    Rewrite.NewList.clear();
    Rewrite.InPlace = ListLockOnListItself() && OverwriteInPlace("LAST.LCK");
    if (Rewrite.InPlace) {
        return;
    }
    EraseNumberedFiles(ListSiblingPath("LAST#.TMP", Rewrite.Target));
    Rewrite.Previous = InstallExitHandler(DiscardTempFile);
    DosError error = ErrFileExists;
    for (int attempt = 0; attempt < TempNameAttempts && error == ErrFileExists; ++attempt) {
        std::string name = TempName(attempt);
        error = CreateNewTextForWriting(Rewrite.Temp, name, Rewrite.Target);
        if (error == ErrNone) {
            Rewrite.TempPath = name;
        }
    }
    if (error == ErrAccessDenied && OverwriteInPlace("a temporary file")) {
        RestoreExitHandler(Rewrite.Previous);
        Rewrite.InPlace = true;
        return;
    }
    // Every name taken by a file this user may not erase: as a list that
    // cannot be written.
    StopOnError(error == ErrFileExists ? ErrAccessDenied : error);
}

void WriteListLine(std::string_view line) {
    if (Rewrite.InPlace) {
        Rewrite.NewList += line;
        Rewrite.NewList += "\r\n";
        return;
    }
    StopOnError(WriteTextString(Rewrite.Temp, line));
    StopOnError(WriteTextLineEnd(Rewrite.Temp));
}

namespace {

// Whether the list is still the file and the content that was read.
bool ListStillAsRead(const FileIdentity& read) {
    FileIdentity now;
    DosError error = IdentifyNamedFile(Rewrite.Target, now);
    StopOnError(error == ErrFileNotFound ? ErrNone : error);
    return now == read;
}

// The whole new list in one write over the old one, the rest cut off, and
// all of it put on the disk.
void OverwriteList() {
    DosFile list;
    StopOnError(OpenListForOverwrite(list));
    if (Rewrite.NewList.size() > UINT16_MAX) {
        RunError(ErrShortWrite);
    }
    StopOnError(SeekFile(list, 0));
    StopOnError(WriteFile(list, Rewrite.NewList.data(), uint16_t(Rewrite.NewList.size())));
    StopOnError(TruncateFile(list));
    StopOnError(CommitFile(list));
    StopOnError(CloseFile(list));
}

} // namespace

bool FinishListRewrite(const FileIdentity& read) {
    if (Rewrite.InPlace) {
        if (!ListLockStillHeld() || !ListStillAsRead(read)) {
            return false;
        }
        OverwriteList();
        return true;
    }
    StopOnError(CommitText(Rewrite.Temp));
    StopOnError(CloseText(Rewrite.Temp));
    if (!ListLockStillHeld() || !ListStillAsRead(read)) {
        DiscardTempFile();
        return false;
    }
    DosError error = RenameFile(Rewrite.TempPath, Rewrite.Target);
    if (error == ErrFileNotFound) {
        // Erased by a process that took it for a stale one: one that did
        // not see this process running (on another machine) and whose lock
        // did not hold this one off. The new list is made again.
        DiscardTempFile();
        return false;
    }
    StopOnError(error);
    Rewrite.TempPath.clear();
    Rewrite.Renamed = Rewrite.Target;
    RestoreExitHandler(Rewrite.Previous);
    return true;
}

void SyncListRewrite() {
    if (Rewrite.Renamed.empty()) {
        return;
    }
    std::string renamed = Rewrite.Renamed;
    Rewrite.Renamed.clear();
    StopOnError(SyncFileDirectory(renamed));
}
