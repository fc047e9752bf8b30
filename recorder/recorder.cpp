#include "recorder/recorder.h"

#include "hostdata/drop_file_start.h"
#include "hostdata/host_config.h"
#include "hostdata/user_file.h"
#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "recorder/about.h"
#include "recorder/command_line.h"
#include "sharedio/shared_file.h"
#include "tasking/tasker.h"

#include <algorithm>
#include <cstdio>

namespace {

void ShowCannotOpenConfig() {
    ClearScreen();
    WriteLineEnd();
    // The log's line says which file and why.
    WriteReportLineSaying("Cannot open config file - Press <ENTER> to continue ",
                          HostData.OpenFailure);
    SetRunStep("waiting for Enter after \"Cannot open config file\"");
    // Only the first two characters would be kept; nothing uses them.
    ReadInputLine();
}

// A BBS command line that lost a parameter would leave every caller out of
// the list without a word; the sysop reads this in the BBS's log.
void WarnOfMissingParameters(const std::vector<std::string>& parameters) {
    if (parameters.size() >= RecorderParameterCount) {
        return;
    }
    LogReport("only " + std::to_string(parameters.size()) + " of the " +
              std::to_string(RecorderParameterCount) +
              " parameters NAME LOGON SPEED LEVEL EXEMPT were given; the missing exemption "
              "level counts as 0, so a caller of level 0 or more is not recorded");
}

// Whether CONFIG.SL2, NODES.SL2 and USER.SL2 are all open; the user file
// is opened only after the others.
bool OpenHostFiles() {
    return OpenHostData(HostFileBit(HostConfig) | HostFileBit(HostNodes)) && OpenUserFile();
}

} // namespace

void StartRecorder() {
    DetectTasker();
    InitSharedIO();
    InitHostData();
    InitUserFile();
}

std::string CallerCityOf(const uint8_t (&userRecord)[UserRecordBufferSize]) {
    size_t length = userRecord[CityStateOffset];
    size_t available = UserRecordBufferSize - (CityStateOffset + 1);
    length = std::min({length, available, CallerCityMax});
    const char* first = reinterpret_cast<const char*>(userRecord) + CityStateOffset + 1;
    return std::string(first, length);
}

void RunRecorder() {
    std::vector<std::string> parameters = SplitCommandTail(CommandTail());
    WarnOfMissingParameters(parameters);
    SetRunOutcome("caller not recorded");

    // Without LAST.CFG the message has been shown and the list lives in the
    // root directory of the current drive.
    LoadListConfig();

    SetRunStep("opening the host files");
    if (!OpenHostFiles()) {
        ShowCannotOpenConfig();
        // A file system that failed is no BBS without these files: the BBS
        // must learn that the caller was not recorded.
        if (IsDeviceError(HostData.OpenError)) {
            Halt(ExitHostFilesFailed);
        }
        return;
    }

    uint8_t userRecord[UserRecordBufferSize] = {};
    SetRunStep("reading the caller's user record");
    ReadUserRecord(userRecord, UserRecordBufferSize, ConfigCurrentUserRecord());
    std::string callerCity = CallerCityOf(userRecord);

    ClearScreen();

    int16_t callerLevel = ParseLevel(Parameter(parameters, 4));
    int16_t exemptLevel = ParseLevel(Parameter(parameters, 5));
    if (callerLevel >= exemptLevel) {
        SetRunOutcome("caller exempt, not recorded");
        ShowCallers();
    } else {
        RecordAndShow(Parameter(parameters, 1), callerCity, Parameter(parameters, 2),
                      Parameter(parameters, 3));
    }
}

std::string LogonTimeNow() {
    Registers regs;
    regs.SetAH(DosGetTime);
    Machine.Interrupt(IntDos, regs);
    char text[8];
    std::snprintf(text, sizeof text, "%02u:%02u", unsigned(regs.CH() % 100),
                  unsigned(regs.CL() % 100));
    return text;
}

void RunDropFileRecorder(const DropFileOptions& options) {
    DropFileCaller caller =
        StartFromDropFile(options.DropFile, DropFileUse::Caller, options.Name, RecorderAbout);
    SetRunOutcome("caller not recorded");
    DetectTasker(); // the list's waits count clock ticks
    if (options.ListFile.empty()) {
        // As with the positional parameters: without LAST.CFG the message
        // has been shown and the list lives in the root directory.
        LoadListConfig();
    } else {
        UseListFile(options.ListFile);
    }
    ClearScreen();
    if (options.ExemptGiven && caller.Level >= options.ExemptLevel) {
        SetRunOutcome("caller exempt, not recorded");
        ShowCallers();
    } else {
        RecordAndShow(caller.Name, caller.City.substr(0, CallerCityMax), LogonTimeNow(),
                      caller.Speed);
    }
}
