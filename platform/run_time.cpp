#include "platform/run_time.h"

#include "platform/console/console.h"
#include "platform/console/input_line.h"
#include "platform/console/report_log.h"
#include "platform/console/standard_looks.h"
#include "platform/files/call_watch.h"
#include "platform/files/own_locks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct RunTimeState {
    std::string Tail;
    bool ClosedAtStart[3] = {};
};

RunTimeState RunTime;

// A descriptor of 0, 1 and 2 that the parent left closed is given
// /dev/null, so that no file the program opens later takes its place and
// is read as the keyboard or written as the screen. The console's first
// requests of them tell which are closed (standard_looks.h).
void FillClosedStandardDescriptors() {
    bool closed[3] = {};
    LookAtStandardDescriptors(closed);
    for (int fd = 0; fd < 3; ++fd) {
        if (closed[fd]) {
            // The lower descriptors are open by now, so open() returns fd itself.
            RunTime.ClosedAtStart[fd] = true;
            int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != -1 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

// An interval timer survives exec; one left running by the parent would end
// the program with SIGALRM at a moment of its own.
void StopInheritedTimer() {
    itimerval stopped = {};
    setitimer(ITIMER_REAL, &stopped, nullptr);
}

bool OnlyArgumentIs(int argc, const char* const* argv, const char* option) {
    return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], option) == 0;
}

[[noreturn]] void Answer(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

void AnswerAboutRequest(int argc, char** argv, const ProgramAbout& about) {
    if (about.Name.empty()) {
        return;
    }
    std::string program = InvokedName(argc, argv, about.Name);
    if (AsksForHelp(argc, argv)) {
        Answer(UsageText(about, program));
    }
    if (AsksForVersion(argc, argv)) {
        Answer(program + " (lastcallers) " + std::string(about.Version) + "\n");
    }
}

// The columns of an 80-column terminal that a line of --help may fill
// without the terminal wrapping it.
constexpr size_t UsageWidth = 79;

// One form of the synopsis after lead (the program's name), wrapped at
// UsageWidth with the further lines under its first word. A line breaks only
// before an option or a "[" outside brackets, so that "--dropfile FILE" and
// "[--exempt LEVEL]" stay whole.
void AppendForm(std::string& text, const std::string& lead, std::string_view form) {
    std::string line = lead;
    size_t indent = lead.size() + 1;
    std::string unit;
    int depth = 0;
    auto place = [&] {
        if (unit.empty()) {
            return;
        }
        if (line.size() > lead.size() && line.size() + 1 + unit.size() > UsageWidth) {
            text += line + '\n';
            line = std::string(indent, ' ') + unit;
        } else {
            line += ' ' + unit;
        }
        unit.clear();
    };
    while (!form.empty()) {
        size_t blank = form.find(' ');
        std::string_view word = form.substr(0, blank);
        form = blank == std::string_view::npos ? std::string_view() : form.substr(blank + 1);
        if (depth == 0 && (word.starts_with('-') || word.starts_with('['))) {
            place();
        }
        unit += unit.empty() ? "" : " ";
        unit += word;
        for (char c : word) {
            depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        }
    }
    place();
    text += line + '\n';
}

// The start both kinds of run share: the command tail, the standard
// descriptors and the timer.
void StartProcess(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv[i];
    }
    SetCommandTail(tail);
    FillClosedStandardDescriptors();
    StopInheritedTimer();
    // The board's files are looked for from the working directory.
    WatchFileCallsOn(".");
}

} // namespace

std::string InvokedName(int argc, const char* const* argv, std::string_view fallback) {
    std::string_view path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    return std::string(name.empty() ? fallback : name);
}

std::string UsageText(const ProgramAbout& about, std::string_view program) {
    std::string text;
    std::string_view forms = about.Synopsis;
    for (bool first = true; !forms.empty(); first = false) {
        size_t end = forms.find('\n');
        std::string_view form = forms.substr(0, end);
        forms = end == std::string_view::npos ? std::string_view() : forms.substr(end + 1);
        AppendForm(text, std::string(first ? "Usage: " : "       ") + std::string(program), form);
    }
    return text + std::string(about.Usage);
}

bool AsksForHelp(int argc, const char* const* argv) {
    return OnlyArgumentIs(argc, argv, "--help");
}

bool AsksForVersion(int argc, const char* const* argv) {
    return OnlyArgumentIs(argc, argv, "--version");
}

void InitRunTime(int argc, char** argv, const ProgramAbout& about) {
    AnswerAboutRequest(argc, argv, about);
    StartProcess(argc, argv);
    StartTerminal(about);
}

void StartTerminal(const ProgramAbout& about) {
    // The console installs the Ctrl-C, hang-up and termination handlers. A
    // standard input closed at start is input at its end.
    InitConsole(RunTime.ClosedAtStart[0] ? -1 : 0, 1);
    InitInputLine();
    InitReportLog(1, 2, about.Name);
}

void InitRunTimeWithoutTerminal(int argc, char** argv) {
    StartProcess(argc, argv);
    InitConsole(-1, -1);
    InitInputLine();
}

bool StandardDescriptorWasClosed(int descriptor) {
    return descriptor >= 0 && descriptor < 3 && RunTime.ClosedAtStart[descriptor];
}

const std::string& CommandTail() {
    return RunTime.Tail;
}

void SetCommandTail(std::string_view tail) {
    RunTime.Tail = std::string(tail.substr(0, MaxCommandTail));
}

unsigned ProcessNumber() {
    return unsigned(ThisProcess());
}

std::string GetEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string() : std::string(value);
}
