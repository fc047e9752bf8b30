#include "platform/machine.h"
#include "platform/run_time.h"
#include "viewer/about.h"
#include "viewer/export_options.h"
#include "viewer/list_export.h"
#include "viewer/viewer.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    ViewerCommandLine line =
        ParseViewerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.Mode == ViewerMode::Screen) {
        InitRunTime(argc, argv, ViewerAbout);
        RunViewer();
        Halt(0);
    }
    // A drop-file line, like an export, starts without the terminal: the
    // terminal is the one the drop file names.
    InitRunTimeWithoutTerminal(argc, argv);
    if (line.Mode == ViewerMode::DropFile) {
        RunDropFileViewer(line.Options.DropFile, line.Options.ListFile);
        Halt(0);
    }
    // An export leaves the terminal alone.
    if (line.Mode == ViewerMode::Export) {
        ReportIgnoredArguments(line.Ignored);
    }
    Halt(line.Mode == ViewerMode::Export
             ? RunExport(line.Options)
             : ReportExportMistake(line.Mistake, InvokedName(argc, argv, ViewerAbout.Name),
                                   line.Form));
}
