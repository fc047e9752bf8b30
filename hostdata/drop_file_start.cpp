/*
 * Starts a door from its drop file: reads the caller, connects the terminal the file names and
 * returns the caller. A fault in the file, or a descriptor that cannot be attached, is reported
 * and ends the program, so StartFromDropFile returns only with a complete caller and a terminal in
 * place.
 */
#include "hostdata/drop_file_start.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"

#include <string>

namespace {

[[noreturn]] void EndWithFault(std::string_view path, const DropFileFault& fault,
                               const ProgramAbout& about) {
    ReportBeforeScreen(about.Name, DropFileFaultText(path, fault));
    Halt(ExitDropFileFault);
}

// The serial terminal or socket of DOOR32.SYS's line 2 becomes the
// console's terminal; one that is not open, or is neither, is the file's
// fault.
void AttachLink(std::string_view path, const DropFileCaller& caller, const ProgramAbout& about) {
    CallerLinkKind kind =
        caller.Link == DropFileLink::Serial ? CallerLinkKind::Serial : CallerLinkKind::Telnet;
    CallerLinkResult result = AttachCallerLink(kind, caller.Descriptor);
    if (result == CallerLinkResult::Attached) {
        InitReportLog(caller.Descriptor, 2, about.Name);
        return;
    }
    DropFileFault fault;
    fault.Line = 2;
    fault.Field = "comm or socket handle";
    fault.Problem = "descriptor " + std::to_string(caller.Descriptor) +
                    (result == CallerLinkResult::NotOpen ? " is not open in this program"
                                                         : " is neither a socket nor a terminal");
    EndWithFault(path, fault, about);
}

} // namespace

DropFileCaller StartFromDropFile(std::string_view path, DropFileUse use, DropFileName name,
                                 const ProgramAbout& about) {
    TakeLongFileNames(true);
    DropFileCaller caller;
    DropFileFault fault;
    if (!ReadDropFile(path, use, name, caller, fault)) {
        EndWithFault(path, fault, about);
    }
    if (caller.Link == DropFileLink::Console) {
        StartTerminal(about);
    } else {
        AttachLink(path, caller, about);
    }
    // Comes after both ways of connecting, so it applies to either.
    if (!caller.Ansi) {
        UsePlainTerminal();
    }
    return caller;
}
