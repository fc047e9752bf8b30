/*
 * Picks the list, from a given file name or the list configuration, then clears the screen and
 * hands over to ShowCallers.
 */
#include "viewer/viewer.h"

#include "hostdata/drop_file_start.h"
#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/console.h"
#include "viewer/about.h"

void RunDropFileViewer(const std::string& dropFile, const std::string& listFile) {
    StartFromDropFile(dropFile, DropFileUse::Terminal, DropFileName::Default, ViewerAbout);
    if (listFile.empty()) {
        RunViewer();
        return;
    }
    UseListFile(listFile);
    // This path bypasses RunViewer, so it must turn direct writes off itself before drawing.
    DirectWrites = false;
    ClearScreen();
    ShowCallers();
}

void RunViewer() {
    // Every character, the LAST.CFG message included, goes through the BIOS
    // video services.
    DirectWrites = false;
    ClearScreen();
    if (!LoadListConfig()) {
        // Returning before the second clear leaves the LAST.CFG message on screen.
        return;
    }
    ClearScreen();
    ShowCallers();
}
