#include "list/list_config.h"

#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "platform/report_log.h"
#include "platform/text_file.h"

std::string ListDirectory;

namespace {

constexpr std::string_view ConfigName = "LAST.CFG";

constexpr std::string_view ConfigMessageStart =
    "The LAST.CFG file is not in correct directory or other";
constexpr std::string_view ConfigMessageEnd =
    "problem has occured.  Refer to the DOC's for assistance.";

void ShowConfigMessage() {
    // One message on two screen lines: one line on the log.
    LogReport(std::string(ConfigMessageStart) + " " + std::string(ConfigMessageEnd));
    ClearScreen();
    WriteLineEnd();
    WriteText(ConfigMessageStart);
    WriteLineEnd();
    WriteText(ConfigMessageEnd);
    WriteLineEnd();
    WriteLineEnd();
    WriteText("Press <ENTER> please ");
    WriteLineEnd();
}

// The first line of the open LAST.CFG, at most ListDirectoryMax characters;
// the file is closed either way.
DosError ReadFirstLine(TextFile& config, std::string& directory) {
    DosError error = ReadTextLine(config, directory, ListDirectoryMax);
    if (error == ErrNone) {
        error = SkipTextLine(config);
    }
    if (error != ErrNone) {
        AbandonText(config);
        return error;
    }
    return CloseText(config);
}

} // namespace

bool ReadListConfig() {
    TextFile config;
    if (OpenTextForReading(config, ConfigName) != ErrNone) {
        ShowConfigMessage();
        ReadInputLine(); // only confirms that the message was seen
        return false;
    }
    // The file is opened afresh from its start, as a reset of an open file does.
    StopOnError(CloseText(config));
    StopOnError(OpenTextForReading(config, ConfigName));
    std::string directory;
    StopOnError(ReadFirstLine(config, directory));
    ListDirectory = directory;
    return true;
}

DosError LoadListConfig() {
    TextFile config;
    if (DosError error = OpenTextForReading(config, ConfigName); error != ErrNone) {
        return error;
    }
    std::string directory;
    if (DosError error = ReadFirstLine(config, directory); error != ErrNone) {
        return error;
    }
    ListDirectory = directory;
    return ErrNone;
}

std::string ListFilePath() {
    return ListDirectory + "\\LAST.DAT";
}

std::string ListFileTarget() {
    std::string target;
    StopOnError(FollowOwnLink(ListFilePath(), target));
    return target;
}

std::string ListSiblingPath(std::string_view name) {
    std::string target = ListFileTarget();
    size_t separator = target.find_last_of("\\/");
    std::string sibling = target.substr(0, separator == std::string::npos ? 0 : separator);
    sibling += '\\';
    sibling += name;
    if (sibling.size() > size_t(MaxFileName)) {
        RunError(ErrPathNotFound);
    }
    return sibling;
}
