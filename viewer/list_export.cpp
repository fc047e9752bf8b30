#include "viewer/list_export.h"

#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "viewer/json_export.h"
#include "viewer/screen_export.h"

namespace {

const std::string MessagePrefix = "viewer: ";

int ReportFailure(const std::string& what, DosError error, const std::string& reason = {}) {
    std::string message = MessagePrefix + what + ": ";
    message += reason.empty() ? DosErrorText(error) : reason;
    message += " (error " + std::to_string(error) + ")";
    WriteErrorLine(message);
    return error;
}

// The list as the screen finds it: in the directory LAST.CFG names, else in
// the root directory when there is no LAST.CFG.
DosError FindListPath(const ExportOptions& options, std::string& path) {
    if (!options.ListFile.empty()) {
        path = options.ListFile;
        return ErrNone;
    }
    DosError error = PeekListConfig();
    if (error != ErrNone && error != ErrFileNotFound) {
        return error;
    }
    path = ListFilePath();
    return ErrNone;
}

std::string MakeDocument(const ExportOptions& options, const ListReading& reading) {
    if (options.Format == ExportFormat::Json) {
        return ListAsJson(reading);
    }
    // The document shows the very cells the screen would: the whole screen,
    // or the list without the key prompt and the credit, which a web page or
    // a bulletin has no use for.
    int rows = ScreenRows;
    if (options.WholeScreen) {
        DrawFinishedScreen(reading.Lines);
    } else {
        DrawListScreen(reading.Lines);
        rows = CursorRow() - 1; // the row of the last entry's line end
    }
    switch (options.Format) {
    case ExportFormat::Html:
        return ScreenAsHtml(rows, HtmlForm::Page);
    case ExportFormat::HtmlFragment:
        return ScreenAsHtml(rows, HtmlForm::Fragment);
    case ExportFormat::Ansi:
        return ScreenAsAnsi();
    default:
        return ScreenAsText();
    }
}

} // namespace

int RunExport(const ExportOptions& options) {
    TakeLongFileNames(true); // the list and the output are named by the sysop
    std::string path;
    if (DosError error = FindListPath(options, path); error != ErrNone) {
        return ReportFailure("cannot read LAST.CFG", error);
    }
    ListReading reading;
    if (DosError error = PeekCallerLines(path, reading); error != ErrNone) {
        // A name the file layer refuses itself says why; DOS's 5 alone would
        // send the sysop to the file's modes.
        return ReportFailure("cannot read " + HostPath(path), error, FileRefusalReason(error));
    }
    std::string document = MakeDocument(options, reading);
    CheckBreak(); // a Ctrl-C or termination so far ends the run before any output
    std::string reason;
    if (options.OutputFile.empty()) {
        // The parent closed it: the document would go nowhere.
        if (StandardDescriptorWasClosed(1)) {
            return ReportFailure("cannot write the standard output", ErrInvalidHandle,
                                 "it is closed");
        }
        DosError error = WriteStandardOutput(document, reason);
        if (error == ErrNone) {
            return 0;
        }
        CheckBreak(); // a write given up for a break ends with the break status
        if (error == ErrHungUp) {
            WriteErrorLine(MessagePrefix + "cannot write the standard output: " + reason);
            return ExitBreak;
        }
        return ReportFailure("cannot write the standard output", error, reason);
    }
    if (DosError error = ReplaceFileWhole(options.OutputFile, document, reason); error != ErrNone) {
        CheckBreak();
        return ReportFailure("cannot write " + options.OutputFile, error, reason);
    }
    return 0;
}

void ReportIgnoredArguments(const std::vector<std::string>& ignored) {
    if (ignored.empty()) {
        return;
    }
    std::string quoted;
    for (const std::string& argument : ignored) {
        quoted += (quoted.empty() ? "\"" : " \"") + argument + "\"";
    }
    WriteErrorLine(MessagePrefix + quoted + (ignored.size() == 1 ? " is" : " are") +
                   " ignored: an export takes only its options (name the list with --list FILE)");
}

int ReportExportMistake(const std::string& mistake, const std::string& program, const char* form) {
    WriteErrorLine(MessagePrefix + mistake + "; usage: " + program + " " + form);
    return ExitExportMistake;
}
