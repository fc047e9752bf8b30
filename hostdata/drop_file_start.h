// The start of a run in drop-file mode: the drop file is read, and the
// console started on the caller's terminal that it names, or the program
// ends before anything reaches the terminal.
#pragma once

#include "hostdata/drop_file.h"
#include "platform/run_time.h"

#include <string_view>

// After InitRunTimeWithoutTerminal. File names are taken whole from here on
// (a sysop's paths are no DOS paths of 79 characters). A drop file that
// cannot be read, is of no known kind or lacks what the use needs ends the
// program with ExitDropFileFault after one line that names the file, the
// line and the fault (ReportBeforeScreen). Otherwise the console and the
// report log start on the caller's terminal: standard input and output, or
// the serial terminal or telnet socket that DOOR32.SYS names (a descriptor
// that is not open, or is neither, is the file's fault as above).
DropFileCaller StartFromDropFile(std::string_view path, DropFileUse use, DropFileName name,
                                 const ProgramAbout& about);
