#include "platform/console/report_log.h"

#include "platform/console/cp437.h"
#include "platform/console/standard_looks.h"
#include "platform/console/terminal_renderer.h"
#include "platform/machine/break_signals.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ReportLogState {
    int Log = -1;
    int Candidate = -1; // the log's descriptor, whether or not it is the screen
    std::string Prefix;
    bool Utf8 = false;
    std::string Step;
    std::string Outcome;
};

ReportLogState ReportLog;

bool IsTrailing(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

bool WritableNow(int descriptor) {
    pollfd watched = {descriptor, POLLOUT, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & POLLOUT) != 0;
}

// Writes a whole line to descriptor; false when a write fails, a signal
// comes after a hang-up, or (blockedEnds) the descriptor takes nothing at
// once after a hang-up.
bool WriteWholeLine(int descriptor, const std::string& line, bool blockedEnds) {
    size_t sent = 0;
    while (sent < line.size()) {
        if (blockedEnds && HangUpNoted() && !WritableNow(descriptor)) {
            return false;
        }
        ssize_t written = write(descriptor, line.data() + sent, line.size() - sent);
        if (written > 0) {
            sent += size_t(written);
        } else if (written < 0 && errno == EINTR && !HangUpNoted()) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// A line to the log, which a failure drops (the screen still has the
// report); a log the BBS stopped reading must not hold a hung-up node, and
// no one will read it before the BBS ends us.
void WriteLogLine(const std::string& line) {
    if (!WriteWholeLine(ReportLog.Log, line, true)) {
        ReportLog.Log = -1;
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        return true;
    }
    // One terminal reached through two device files (a pty's slave and
    // /dev/tty of the same session, say) is still one terminal.
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

} // namespace

bool SameOpenFile(int first, int second) {
    struct stat a = {};
    struct stat b = {};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && SameFile(a, b);
}

void InitReportLog(int screenDescriptor, int logDescriptor, std::string_view programName) {
    ReportLog = {};
    ReportLog.Prefix = std::string(programName) + ": ";
    ReportLog.Utf8 = ChooseGlyphEncoding() == GlyphEncoding::Utf8;
    struct stat log = {};
    if (programName.empty() || logDescriptor < 0 ||
        (!TakeStandardLook(logDescriptor, log) && fstat(logDescriptor, &log) != 0)) {
        return;
    }
    ReportLog.Candidate = logDescriptor;
    // The screen was looked at as the renderer took it, just before.
    struct stat screen = {};
    bool isScreen =
        screenDescriptor >= 0 &&
        (RendererOutputLook(screenDescriptor, screen) || fstat(screenDescriptor, &screen) == 0) &&
        SameFile(screen, log);
    ReportLog.Log = isScreen ? -1 : ReportLog.Candidate;
}

void MoveReportScreen(int screenDescriptor) {
    bool isScreen = screenDescriptor >= 0 && SameOpenFile(screenDescriptor, ReportLog.Candidate);
    ReportLog.Log = isScreen ? -1 : ReportLog.Candidate;
}

void SetRunStep(std::string_view step) {
    ReportLog.Step = step;
}

const std::string& RunStep() {
    return ReportLog.Step;
}

void SetRunOutcome(std::string_view outcome) {
    ReportLog.Outcome = outcome;
}

void LogBreak(std::string_view how) {
    std::string line(how);
    if (!ReportLog.Step.empty()) {
        line += " while " + ReportLog.Step;
    }
    if (!ReportLog.Outcome.empty()) {
        line += "; " + ReportLog.Outcome;
    }
    LogReport(line);
}

bool ReportLogOpen() {
    return ReportLog.Log >= 0;
}

namespace {

// prefix and text as one line without a control or escape sequence, its
// trailing blanks dropped.
std::string PlainLine(std::string_view prefix, std::string_view text, bool utf8) {
    while (!text.empty() && IsTrailing(text.back())) {
        text.remove_suffix(1);
    }
    std::string line(prefix);
    for (char c : text) {
        if (utf8) {
            char bytes[3];
            line.append(bytes, Cp437ToUtf8(uint8_t(c), bytes));
        } else {
            line += char(Cp437PlainByte(uint8_t(c)));
        }
    }
    return line;
}

} // namespace

void LogReport(std::string_view text) {
    if (ReportLog.Log < 0) {
        return;
    }
    WriteLogLine(PlainLine(ReportLog.Prefix, text, ReportLog.Utf8) + "\n");
}

void ReportBeforeScreen(std::string_view programName, std::string_view text) {
    std::string prefix = std::string(programName) + ": ";
    std::string line = PlainLine(prefix, text, ChooseGlyphEncoding() == GlyphEncoding::Utf8);
    // Before anything else is written: a signal cannot hold the line, and a
    // descriptor that takes nothing loses it.
    WriteWholeLine(STDERR_FILENO, line + "\n", false);
    if (!SameOpenFile(STDOUT_FILENO, STDERR_FILENO)) {
        WriteWholeLine(STDOUT_FILENO, line + "\r\n", false);
    }
}
