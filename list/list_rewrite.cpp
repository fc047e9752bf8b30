#include "list/list_rewrite.h"

#include "list/list_files.h"
#include "list/list_lock.h"
#include "platform/exit_chain.h"
#include "platform/text_file.h"

#include <string>

namespace {

struct ListRewriteState {
    TextFile Temp;        // LAST.TMP while it is written
    std::string TempPath; // its DOS path
    ExitHandler Previous = nullptr;
};

ListRewriteState Rewrite;

void DiscardTempFile() {
    RestoreExitHandler(Rewrite.Previous);
    AbandonText(Rewrite.Temp);
    EraseFile(Rewrite.TempPath);
}

void StopOnError(DosError error) {
    if (error != ErrNone) {
        RunError(error);
    }
}

} // namespace

void BeginListRewrite() {
    Rewrite.TempPath = ListTempPath();
    Rewrite.Previous = InstallExitHandler(DiscardTempFile);
    StopOnError(CreateTextForWriting(Rewrite.Temp, Rewrite.TempPath));
}

void WriteListLine(std::string_view line) {
    StopOnError(WriteTextString(Rewrite.Temp, line));
    StopOnError(WriteTextLineEnd(Rewrite.Temp));
}

void FinishListRewrite() {
    StopOnError(CommitText(Rewrite.Temp));
    StopOnError(CloseText(Rewrite.Temp));
    StopOnError(RenameFile(Rewrite.TempPath, ListFilePath()));
    RestoreExitHandler(Rewrite.Previous);
}
