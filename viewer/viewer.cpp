#include "viewer/viewer.h"

#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/console.h"

void RunViewer() {
    // Every character, the LAST.CFG message included, goes through the BIOS
    // video services.
    DirectWrites = false;
    ClearScreen();
    if (!ReadListConfig()) {
        return;
    }
    ClearScreen();
    ShowCallers();
}
