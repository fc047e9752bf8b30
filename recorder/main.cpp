/*
 * Picks one of two modes from the arguments, and both end through Halt. A line that names
 * --dropfile goes to RunDropFileMode, which does not return, so the start-up after it serves the
 * positional parameters alone.
 */
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "recorder/about.h"
#include "recorder/drop_file_options.h"
#include "recorder/recorder.h"

#include <string>
#include <vector>

namespace {

// The drop-file mode reads its whole command line: a path may be longer
// than a DOS command tail.
[[noreturn]] void RunDropFileMode(int argc, char** argv,
                                  const std::vector<std::string>& arguments) {
    InitRunTimeWithoutTerminal(argc, argv);
    DropFileOptions options;
    std::string mistake;
    if (!ParseDropFileOptions(arguments, options, mistake)) {
        ReportBeforeScreen(RecorderAbout.Name,
                           mistake + "; usage: " + InvokedName(argc, argv, RecorderAbout.Name) +
                               " " + DropFileForm);
        Halt(ExitDropFileFault);
    }
    RunDropFileRecorder(options);
    Halt(0);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (NamesDropFile(arguments)) {
        RunDropFileMode(argc, argv, arguments);
    }
    InitRunTime(argc, argv, RecorderAbout);
    StartRecorder();
    RunRecorder();
    // RunRecorder also comes back when the caller is exempt or the host files do not open without
    // a device error, so 0 does not prove a recording.
    Halt(0);
}
