#include "list/list_config.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"

#include <algorithm>

std::string ListDirectory;

namespace {

struct ListConfigState {
    std::string NamedFile; // the list's own path, when one was given
};

ListConfigState ListConfig;

constexpr std::string_view ConfigName = "LAST.CFG";

constexpr std::string_view ConfigMessageStart =
    "The LAST.CFG file is not in correct directory or other";
constexpr std::string_view ConfigMessageEnd =
    "problem has occured.  Refer to the DOC's for assistance.";

// failure: what the log's line adds, "" for nothing.
void ShowConfigMessage(const std::string& failure) {
    // One message on two screen lines: one line on the log.
    LogReport(std::string(ConfigMessageStart) + " " + std::string(ConfigMessageEnd) +
              (failure.empty() ? "" : ": " + failure));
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

// How far the first line is looked at: far enough for any directory name,
// so that a cut one can be reported with its whole length.
constexpr size_t FirstLineScanMax = 4096;

// The first line of the open LAST.CFG, whole; the file is closed either way.
// Besides CR, an LF ends it (the way Unix tools write the file: no
// directory name holds a line end); a CR before it has ended the line
// already.
DosError ReadFirstLine(TextFile& config, std::string& line) {
    DosError error = ReadTextLine(config, line, FirstLineScanMax);
    if (error == ErrNone) {
        error = SkipTextLine(config);
    }
    if (error != ErrNone) {
        AbandonText(config);
        return error;
    }
    line.resize(std::min(line.size(), line.find('\n')));
    return CloseText(config);
}

// ListDirectory is the line's first ListDirectoryMax characters. The cut is
// the file's format and shows nothing on the screen; when what is left
// names no directory, the log says why the list is not found there.
void TakeListDirectory(const std::string& line) {
    ListDirectory = line.substr(0, ListDirectoryMax);
    if (line.size() <= ListDirectoryMax || !ReportLogOpen()) {
        return;
    }
    FindResult found;
    if (FindFirst(ListDirectory, AttrDirectory, found) == ErrNone &&
        (found.Attributes & AttrDirectory) != 0) {
        return;
    }
    std::string most = std::to_string(ListDirectoryMax);
    LogReport("LAST.CFG's first line \"" + line + "\" is " + std::to_string(line.size()) +
              " characters long; only its first " + most + " are taken, \"" + ListDirectory +
              "\", which is no directory (LAST.CFG holds at most " + most +
              " characters: name a longer path relative to the working directory or "
              "through a symbolic link, or give --dropfile and --list FILE)");
}

// LAST.CFG is opened as the list's own names are: a regular file only,
// reached through a link as the link rule allows. A device would be read
// for ever (/dev/zero), a pipe as empty; either is as good as missing.
// target receives the file the open tried, or stays empty when the link
// there was not followed. The name is opened first, never through a link:
// only a refusal (a link there among others) asks the link rule, so a
// plain LAST.CFG is not looked up before its opening. No process of the
// system locks LAST.CFG: its reading tests for no lock.
DosError OpenConfigFile(TextFile& config, std::string_view name) {
    DosError error = OpenTextForReading(config, name, OpenPlainFile);
    if (error == ErrNone) {
        IgnoreRegionLocks(config.File);
    }
    return error;
}

DosError OpenConfig(TextFile& config, std::string& target) {
    target = std::string(ConfigName);
    DosError error = OpenConfigFile(config, ConfigName);
    if (error != ErrAccessDenied) {
        return error;
    }
    target.clear();
    std::string followed;
    if (DosError refused = FollowOwnLink(ConfigName, followed); refused != ErrNone) {
        return refused;
    }
    target = followed;
    return followed == ConfigName ? error : OpenConfigFile(config, target);
}

bool ConfigMissing(DosError error) {
    return error == ErrFileNotFound || error == ErrPathNotFound;
}

// Why a LAST.CFG that is there was not read, for the log. For a missing one
// the message's own line names the file looked for, and so the working
// directory that the BBS gave the door.
void LogConfigRefusal(DosError error, const std::string& target) {
    if (ConfigMissing(error)) {
        return;
    }
    std::string why = "LAST.CFG was not read: ";
    FindResult found;
    if (error != ErrAccessDenied) {
        why += "error " + std::to_string(error);
    } else if (target.empty()) {
        why += "it is a link of another user's, which is not followed";
    } else if (DosError kind = FindFirst(target, AttrDirectory | AttrHidden | AttrSystem, found);
               kind == ErrFileNotFound) {
        why += "it is not a regular file but a device, a pipe or a socket";
    } else if (kind == ErrNone && (found.Attributes & AttrDirectory) != 0) {
        why += "it is a directory";
    } else {
        why += "access denied";
    }
    LogReport(why);
}

} // namespace

bool LoadListConfig() {
    TextFile config;
    std::string target;
    if (DosError error = OpenConfig(config, target); error != ErrNone) {
        ShowConfigMessage(ConfigMissing(error) ? FileFailureText(error) : "");
        LogConfigRefusal(error, target);
        SetRunStep("waiting for Enter after the LAST.CFG message");
        ReadInputLine(); // only confirms that the message was seen
        return false;
    }
    // A reset of the open file would open it afresh from its start: the
    // opening that found it is there still, nothing read yet, and it is the
    // file the link rule and the regular-file check passed.
    std::string line;
    StopOnError(ReadFirstLine(config, line));
    TakeListDirectory(line);
    return true;
}

DosError PeekListConfig() {
    TextFile config;
    std::string target;
    if (DosError error = OpenConfig(config, target); error != ErrNone) {
        return error;
    }
    std::string line;
    if (DosError error = ReadFirstLine(config, line); error != ErrNone) {
        return error;
    }
    TakeListDirectory(line);
    return ErrNone;
}

void UseListFile(std::string_view path) {
    ListConfig.NamedFile = std::string(path);
}

std::string ListFilePath() {
    if (!ListConfig.NamedFile.empty()) {
        return ListConfig.NamedFile;
    }
    return ListDirectory + "\\LAST.DAT";
}

std::string ListFileTarget() {
    std::string target;
    StopOnError(FollowOwnLink(ListFilePath(), target));
    return target;
}

std::string ListSiblingPath(std::string_view name) {
    return ListSiblingPath(name, ListFileTarget());
}

std::string ListSiblingPath(std::string_view name, std::string_view target) {
    // A backslash before the name, whichever separator the target has, as
    // in ListFilePath's names.
    std::string sibling(SplitDosPath(target).Directory);
    if (!sibling.empty()) {
        sibling.back() = '\\';
    }
    sibling += name;
    if (sibling.size() > FileNameLimit()) {
        NoteFileFailure(ErrPathNotFound, "naming", sibling,
                        "longer than the " + std::to_string(FileNameLimit()) +
                            " characters a file name may have");
        RunError(ErrPathNotFound);
    }
    return sibling;
}
