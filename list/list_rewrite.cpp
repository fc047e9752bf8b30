#include "list/list_rewrite.h"

#include "list/list_files.h"
#include "list/list_lock.h"
#include "platform/exit_chain.h"
#include "platform/run_time.h"
#include "platform/text_file.h"

#include <string>

namespace {

// Names taken by files this user cannot erase are passed over.
constexpr int TempNameAttempts = 10;

struct ListRewriteState {
    TextFile Temp;        // the temporary file while it is written
    std::string TempPath; // its DOS path, once this process has made it
    std::string Target;   // the list file it replaces
    ExitHandler Previous = nullptr;
};

ListRewriteState Rewrite;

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
    return ListSiblingPath(name + ".TMP");
}

} // namespace

void BeginListRewrite() {
    Rewrite.Target = ListFileTarget();
    Rewrite.TempPath.clear();
    EraseNumberedFiles(ListSiblingPath("LAST#.TMP"));
    Rewrite.Previous = InstallExitHandler(DiscardTempFile);
    DosError error = ErrFileExists;
    for (int attempt = 0; attempt < TempNameAttempts && error == ErrFileExists; ++attempt) {
        std::string name = TempName(attempt);
        error = CreateNewTextForWriting(Rewrite.Temp, name, Rewrite.Target);
        if (error == ErrNone) {
            Rewrite.TempPath = name;
        }
    }
    // Every name taken by a file this user may not erase: as a list that
    // cannot be written.
    StopOnError(error == ErrFileExists ? ErrAccessDenied : error);
}

void WriteListLine(std::string_view line) {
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

} // namespace

bool FinishListRewrite(const FileIdentity& read) {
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
    RestoreExitHandler(Rewrite.Previous);
    return true;
}
