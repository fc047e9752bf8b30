#include "list/caller_lines.h"

#include "list/caller_line_columns.h"
#include "list/list_config.h"
#include "list/list_lock.h"
#include "list/list_rewrite.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "tasking/delay.h"

#include <algorithm>

namespace {

constexpr std::string_view FirstLine = "      ";

// A byte that ends or cuts a line when the list is read back (CR, LF,
// Ctrl-Z) would split one caller into two lines or hide the rest of the
// list; the caller's data comes from what the caller typed, so such bytes
// are shown as blanks.
bool CutsALine(char c) {
    return c == '\r' || c == '\n' || c == '\x1A';
}

// The field whole, then its cutting bytes blanked in place.
void AppendPadded(std::string& line, std::string_view field, CallerField column) {
    size_t width = CallerLineColumns[column].Width;
    size_t start = line.size();
    line.append(field);
    std::replace_if(line.begin() + std::ptrdiff_t(start), line.end(), CutsALine, ' ');
    if (field.size() < width) {
        line.append(width - field.size(), ' ');
    }
}

size_t PaddedWidth(std::string_view field, CallerField column) {
    return std::max(field.size(), size_t(CallerLineColumns[column].Width));
}

// The list is read where the sysop's link leads (OpenListFile, below).
DosError OpenListFile(TextFile& list, std::string_view path);

DosError OpenList(TextFile& list) {
    return OpenListFile(list, ListFileTarget());
}

// A missing list is created as one line of six spaces. The creation takes
// the list lock (unless the caller holds it already) and looks again under
// it, so that it can never replace a list that a recorder has just put in
// place. A new list that could not be put in place (the lock did not hold,
// or another process made the list meanwhile) is followed by another look,
// ListCreationAttempts times at most.
void CreateMissingList(TextFile& list) {
    bool ownLock = !ListLockHeld();
    if (ownLock && !TakeListLock()) {
        WriteReportLine("LAST.DAT is busy on another node - list not shown", ErrLockViolation);
        Halt(ExitSharingFailed);
    }
    DosError error = OpenList(list);
    for (int attempt = 1; attempt <= ListCreationAttempts && error == ErrFileNotFound; ++attempt) {
        BeginListRewrite();
        WriteListLine(FirstLine);
        FinishListRewrite(FileIdentity{});
        error = OpenList(list);
    }
    StopOnError(error);
    if (ownLock) {
        ReleaseListLock();
        SyncListRewrite();
    }
}

// The ten entries of the open list, each cut to CallerLineMax; the reading
// alike for ReadCallerLines and PeekCallerLines.
DosError ReadEntries(TextFile& list, CallerLines& lines) {
    for (CallerLine& line : lines) {
        if (DosError error = ReadTextLine(list, line, CallerLineMax); error != ErrNone) {
            return error;
        }
        if (DosError error = SkipTextLine(list); error != ErrNone) {
            return error;
        }
    }
    return ErrNone;
}

DosError ReadOpenList(TextFile& list, CallerLines& lines, FileIdentity* read) {
    if (!StillNamedBy(list.File)) {
        return ErrGeneralFailure;
    }
    if (DosError error = ReadEntries(list, lines); error != ErrNone) {
        return error;
    }
    return read != nullptr ? IdentifyOpenFile(list.File, *read) : ErrNone;
}

// Read from the list as it stands, with its version when read is given.
CallerLines ReadList(FileIdentity* read) {
    CallerLines lines;
    for (int attempt = 1;; ++attempt) {
        TextFile list;
        DosError error = OpenList(list);
        if (error == ErrFileNotFound) {
            CreateMissingList(list);
        } else {
            // Any other failure must not lead to a new file: an existing list
            // is never replaced.
            StopOnError(error);
        }
        error = ReadOpenList(list, lines, read);
        if (error == ErrGeneralFailure && attempt < ListReadAttempts) {
            AbandonText(list);
            lines = CallerLines();
            DelayTicks(StaleListPauseTicks);
            continue;
        }
        StopOnError(error);
        StopOnError(CloseText(list));
        return lines;
    }
}

// The list must be a regular file: a pipe or device planted under its name
// is refused at once instead of holding the program. No process of the
// system locks its lines (the list lock is LAST.LCK, or a byte of the list
// far beyond any line, and a reader's shared lock stops no reader), so its
// reading tests for no lock.
DosError OpenListFile(TextFile& list, std::string_view path) {
    DosError error = OpenTextForReading(list, path, OpenPlainFile);
    if (error == ErrNone) {
        IgnoreRegionLocks(list.File);
    }
    return error;
}

} // namespace

CallerLines ReadCallerLines() {
    return ReadList(nullptr);
}

CallerLines ReadCallerLines(FileIdentity& read) {
    return ReadList(&read);
}

DosError PeekCallerLines(std::string_view path, ListReading& reading) {
    reading = ListReading{};
    if (path.size() > FileNameLimit()) {
        return ErrPathNotFound; // the file layer would cut the name and read another file
    }
    // Opened as the screen opens it: through the sysop's own link, a
    // regular file only.
    std::string target;
    DosError error = FollowOwnLink(path, target);
    TextFile list;
    if (error == ErrNone) {
        error = OpenListFile(list, target);
    }
    if (error == ErrFileNotFound) {
        return ErrNone;
    }
    if (error != ErrNone) {
        return error;
    }
    reading.Found = true;
    error = FileModifiedTime(list.File, reading.ModifiedTime);
    if (error == ErrNone) {
        error = ReadEntries(list, reading.Lines);
    }
    if (error != ErrNone) {
        AbandonText(list);
        return error;
    }
    return CloseText(list);
}

std::string FormatCallerLine(std::string_view callerName, std::string_view callerCity,
                             std::string_view loggedOn, std::string_view baudRate) {
    std::string line;
    // Room for the whole line at once, not by copies as it grows.
    line.reserve(CallerLineIndent + PaddedWidth(callerName, NameField) +
                 PaddedWidth(callerCity, CityField) + PaddedWidth(loggedOn, LogonField) +
                 PaddedWidth(baudRate, SpeedField));
    line.assign(CallerLineIndent, ' ');
    AppendPadded(line, callerName, NameField);
    AppendPadded(line, callerCity, CityField);
    AppendPadded(line, loggedOn, LogonField);
    AppendPadded(line, baudRate, SpeedField);
    return line;
}
