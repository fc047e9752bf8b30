// The built viewer's exports on real files: what they read, what they leave
// alone, how they fail, and how --output replaces a file.
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct ExportRun {
    int Status = -1;
    std::string Output;
    std::string Errors;
};

// Runs the built viewer with arguments in directory, standard output and
// error caught apart, standard input from input (or /dev/null).
ExportRun RunViewer(const std::vector<std::string>& arguments, const std::string& directory,
                    const std::vector<std::string>& prefix = {}, int input = -1) {
    std::string outputPath = directory + "/../.viewer-output-" + std::to_string(getpid());
    std::string errorsPath = outputPath + ".errors";
    pid_t child = fork();
    if (child == 0) {
        int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        std::vector<std::string> line = prefix;
        line.push_back(BuiltProgram("viewer"));
        line.insert(line.end(), arguments.begin(), arguments.end());
        ExecProgram(line);
    }
    ExportRun run;
    run.Status = WaitForProgram(child);
    run.Output = ReadBytes(outputPath);
    run.Errors = ReadBytes(errorsPath);
    unlink(outputPath.c_str());
    unlink(errorsPath.c_str());
    return run;
}

std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned Mode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0;
}

bool IsOneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

const std::string TwoCallers =
    "      Ann                   Town\r\n      Bob                   City\r\n";

// Every test has a working directory "work" (with LAST.CFG) beside the list
// directory "list", and "out" for output files.
class ViewerExport : public ::testing::Test {
  protected:
    void SetUp() override {
        Root = MakeTempDirectory();
        Work = Root + "/work";
        List = Root + "/list";
        Out = Root + "/out";
        for (const std::string& directory : {Work, List, Out}) {
            std::filesystem::create_directory(directory);
        }
        WriteBytes(Work + "/LAST.CFG", List + "\r\n");
    }
    void TearDown() override { RemoveTree(Root); }
    std::string Root, Work, List, Out;
};

TEST_F(ViewerExport, EachFormatReadsTheListThatLastCfgNamesAndChangesNothing) {
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    const struct {
        const char* Option;
        const char* Shows;
    } cases[] = {
        {"--text", "      Ann                   Town\n"},
        {"--json", "\"city\": \"Town\""},
        {"--html", "      Ann                   Town</span>"},
        {"--ansi", "\x1b[8;7HAnn"},
    };
    for (const auto& c : cases) {
        ExportRun run = RunViewer({c.Option}, Work);
        EXPECT_EQ(run.Status, 0) << c.Option << ": " << run.Errors;
        EXPECT_EQ(run.Errors, "") << c.Option;
        EXPECT_NE(run.Output.find(c.Shows), std::string::npos) << c.Option << ":\n" << run.Output;
        EXPECT_EQ(ReadBytes(List + "/LAST.DAT"), TwoCallers);
        EXPECT_EQ(Listing(List), std::vector<std::string>{"LAST.DAT"});
        EXPECT_EQ(Listing(Work), std::vector<std::string>{"LAST.CFG"});
    }
    ExportRun named = RunViewer({"--list", List + "/LAST.DAT", "--text"}, Out);
    EXPECT_EQ(named.Status, 0);
    EXPECT_NE(named.Output.find("      Bob                   City\n"), std::string::npos);
}

// The sysop names the list and the output on the command line: a path of
// any length is taken whole, not cut to DOS's 79 characters.
TEST_F(ViewerExport, ListAndOutputOfLongPathsAreTakenWhole) {
    std::string deep = Root + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    std::filesystem::create_directories(deep);
    WriteBytes(deep + "/LAST.DAT", TwoCallers);
    ExportRun run =
        RunViewer({"--text", "--list", deep + "/LAST.DAT", "--output", deep + "/last.txt"}, Work);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_NE(ReadBytes(deep + "/last.txt").find("      Bob                   City"),
              std::string::npos);
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A web page or a bulletin asks for no key: the documents hold the title,
// the rules, the heading and the ten rows cell for cell as the screen
// shows them, without the prompt and the credit; --screen keeps those.
TEST_F(ViewerExport, TheDocumentsShowTheListAndScreenAddsThePromptAndTheCredit) {
    std::string list;
    for (int i = 1; i <= 10; ++i) {
        list += "      Caller " + std::to_string(i) + "\r\n";
    }
    WriteBytes(List + "/LAST.DAT", list);
    const std::regex Credit("lastcallers [0-9]"); // the version credit
    for (const char* format : {"--text", "--ansi", "--html", "--html-fragment"}) {
        ExportRun alone = RunViewer({format}, Work);
        ExportRun screen = RunViewer({format, "--screen"}, Work);
        ASSERT_EQ(alone.Status, 0) << format << ": " << alone.Errors;
        ASSERT_EQ(screen.Status, 0) << format << ": " << screen.Errors;
        EXPECT_NE(alone.Output.find("Caller 10"), std::string::npos) << format;
        EXPECT_EQ(alone.Output.find("To Continue..."), std::string::npos) << format;
        EXPECT_FALSE(std::regex_search(alone.Output, Credit)) << format;
        EXPECT_NE(screen.Output.find("To Continue..."), std::string::npos) << format;
        EXPECT_TRUE(std::regex_search(screen.Output, Credit)) << format;
    }
    std::vector<std::string> text = TextLines(RunViewer({"--text"}, Work).Output);
    std::vector<std::string> whole = TextLines(RunViewer({"--text", "--screen"}, Work).Output);
    ASSERT_EQ(text.size(), 17u);
    ASSERT_EQ(whole.size(), 23u);
    EXPECT_EQ(text, std::vector<std::string>(whole.begin(), whole.begin() + 17));
    // The bulletin draws the same cells in the same order, and ends below
    // the tenth row instead of below the credit.
    std::string bulletin = RunViewer({"--ansi"}, Work).Output;
    std::string wholeBulletin = RunViewer({"--ansi", "--screen"}, Work).Output;
    std::string ending = "\x1b[0m\x1b[17;1H\r\n";
    ASSERT_GT(bulletin.size(), ending.size());
    EXPECT_EQ(bulletin.substr(bulletin.size() - ending.size()), ending);
    std::string drawn = bulletin.substr(0, bulletin.size() - ending.size());
    EXPECT_EQ(wholeBulletin.substr(0, drawn.size()), drawn);
    // The fragment is the page's grid with its style, no page around it.
    std::string page = RunViewer({"--html"}, Work).Output;
    std::string fragment = RunViewer({"--html-fragment"}, Work).Output;
    EXPECT_EQ(fragment.rfind("<style>", 0), 0u) << fragment;
    size_t grid = fragment.find("<div class=\"lastcallers\">");
    ASSERT_NE(grid, std::string::npos);
    EXPECT_NE(page.find(fragment.substr(grid)), std::string::npos);
    EXPECT_EQ(fragment.find("<html"), std::string::npos);
    EXPECT_EQ(fragment.find("<body"), std::string::npos);
}

// A list named without --list is ignored, as every argument that is no
// option: the document is LAST.CFG's list, and standard error says so.
TEST_F(ViewerExport, AnArgumentThatIsNoOptionIsNamedOnStandardError) {
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    std::string other = Out + "/LAST.DAT";
    WriteBytes(other, "      Cy                    Village\r\n");
    ExportRun run = RunViewer({"--text", other}, Work);
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Output.find("Ann"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Errors, "viewer: \"" + other +
                              "\" is ignored: an export takes only its options (name the list "
                              "with --list FILE)\n");
    ExportRun named = RunViewer({"--text", "--list", other}, Work);
    EXPECT_EQ(named.Status, 0);
    EXPECT_NE(named.Output.find("Cy"), std::string::npos) << named.Output;
    EXPECT_EQ(named.Errors, "");
}

TEST_F(ViewerExport, AMissingListIsEmptyAndIsNotCreated) {
    ExportRun json = RunViewer({"--json"}, Work);
    EXPECT_EQ(json.Status, 0) << json.Errors;
    EXPECT_EQ(
        json.Output,
        "{\n  \"title\": \"Last Ten Callers\",\n  \"updated\": null,\n  \"callers\": []\n}\n");
    ExportRun text = RunViewer({"--text", "--list", List + "/NONE.DAT"}, Work);
    EXPECT_EQ(text.Status, 0) << text.Errors;
    EXPECT_NE(text.Output.find("Last Ten Callers"), std::string::npos);
    EXPECT_TRUE(Listing(List).empty());
}

// Without LAST.CFG the list is the root directory's, as the recorder finds it.
TEST_F(ViewerExport, WithoutLastCfgTheRootDirectorysListIsRead) {
    if (FileExists("/LAST.DAT")) {
        GTEST_SKIP() << "this machine has a /LAST.DAT";
    }
    ExportRun run = RunViewer({"--json"}, Out);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_NE(run.Output.find("\"callers\": []"), std::string::npos);
    EXPECT_TRUE(Listing(Out).empty());
    EXPECT_FALSE(FileExists("/LAST.DAT"));
}

TEST_F(ViewerExport, AFailureIsOneLineOnStandardErrorAndNothingElse) {
    ASSERT_EQ(mkfifo((Root + "/fifo").c_str(), 0644), 0);
    // A list on a path longer than the host takes: refused, not read under a
    // cut name.
    std::string longDirectory = Root + "/" + std::string(4100, 'd');
    const struct {
        std::vector<std::string> Arguments;
        int Status;
    } cases[] = {
        {{"--json", "--list", List}, 5},           // a directory is no list
        {{"--json", "--list", Root + "/fifo"}, 5}, // nor a pipe: refused without a wait
        {{"--text", "--list", longDirectory + "/LAST.DAT"}, 3},
        {{"--text", "--list", Root + "/missing/LAST.DAT"}, 3},
        {{"--json", "--html"}, 1},
        {{"--HTML"}, 1}, // a mistyped option is no screen
        {{"NODE", "--text", "--ouput", "x"}, 1},
        {{"--text", "--output"}, 1},
        {{"--list", List + "/LAST.DAT"}, 1},
        {{"--html", "--output", Root + "/missing/last.html"}, 3},
        {{"--html", "--output", Out}, 5}, // a directory is never replaced
    };
    for (const auto& c : cases) {
        ExportRun run = RunViewer(c.Arguments, Work);
        EXPECT_EQ(run.Status, c.Status) << c.Arguments[0] << " " << c.Arguments.back();
        EXPECT_TRUE(IsOneLine(run.Errors)) << run.Errors;
        EXPECT_EQ(run.Errors.rfind("viewer: ", 0), 0u) << run.Errors;
        EXPECT_EQ(run.Output, "");
    }
    EXPECT_FALSE(FileExists(Root + "/missing"));
    EXPECT_TRUE(Listing(Out).empty());
}

bool StraceWorks() {
    return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

// The viewer's standard input is a terminal with a key waiting: the export
// leaves the key and the terminal's mode alone, takes no lock and creates no
// file but the temporary one beside its output.
TEST_F(ViewerExport, AnExportReadsNoKeyTouchesNoTerminalModeAndTakesNoLock) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(write(master, "k\n", 2), 2); // a line: the terminal is in canonical mode
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    std::string trace = Root + "/trace";
    std::vector<std::string> prefix;
    if (StraceWorks()) {
        prefix = {"/usr/bin/env",
                  "strace",
                  "-f",
                  "-o",
                  trace,
                  "-e",
                  "trace=ioctl,fcntl,flock,open,openat,creat"};
    }
    ExportRun run = RunViewer({"--html", "--output", Out + "/last.html"}, Work, prefix, terminal);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
    char key[2] = {};
    EXPECT_EQ(read(terminal, key, 2), 2) << "the key is still waiting";
    EXPECT_EQ(key[0], 'k');
    close(terminal);
    close(master);
    if (prefix.empty()) {
        GTEST_SKIP() << "strace cannot run here: terminal modes and locks are not traced";
    }
    std::ifstream calls(trace);
    int created = 0;
    for (std::string call; std::getline(calls, call);) {
        EXPECT_EQ(call.find("TCSETS"), std::string::npos) << call;
        EXPECT_EQ(call.find("SETLK"), std::string::npos) << call;
        EXPECT_EQ(call.find("flock("), std::string::npos) << call;
        if (call.find("O_CREAT") != std::string::npos) {
            EXPECT_NE(call.find(Out + "/.last.html."), std::string::npos) << call;
            ++created;
        }
    }
    EXPECT_EQ(created, 1);
}

// The viewer's standard output takes nothing: a pipe already full that no
// one reads, or a terminal stopped by XOFF. Each of Ctrl-C, hang-up and
// termination still ends the export at once with the break status.
int PipeFullOfBytes(int& readEnd) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0) {
        return -1;
    }
    std::string bytes(4096, 'x');
    while (write(ends[1], bytes.data(), bytes.size()) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0); // the viewer gets it as a parent gives it: blocking
    readEnd = ends[0];
    return ends[1];
}

int TerminalStoppedByXoff(int& master) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios modes;
    tcgetattr(terminal, &modes);
    modes.c_iflag |= IXON;
    tcsetattr(terminal, TCSANOW, &modes);
    char stop = 0x13; // XOFF: the terminal stops its output
    EXPECT_EQ(write(master, &stop, 1), 1);
    return terminal;
}

// The status of child once it has ended, or -1 when it still runs after
// the given time (it is then killed).
int StatusWithin(pid_t child, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

TEST_F(ViewerExport, AStuckOutputEndsAtOnceOnEachBreakSignal) {
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    for (bool terminal : {false, true}) {
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            int other = -1;
            int output = terminal ? TerminalStoppedByXoff(other) : PipeFullOfBytes(other);
            ASSERT_GE(output, 0);
            pid_t child = fork();
            if (child == 0) {
                dup2(output, 1);
                if (chdir(Work.c_str()) != 0) {
                    _exit(126);
                }
                ExecProgram({BuiltProgram("viewer"), "--html", "--screen"});
            }
            close(output);
            usleep(300000); // the viewer waits on its output by now
            std::string what = std::string(terminal ? "a stopped terminal" : "a full pipe") +
                               ", signal " + std::to_string(signal);
            int early = 0;
            ASSERT_EQ(waitpid(child, &early, WNOHANG), 0) << what << ": ended before the signal";
            kill(child, signal);
            EXPECT_EQ(StatusWithin(child, 2000), 255) << what;
            close(other);
        }
    }
    EXPECT_EQ(Listing(Work), std::vector<std::string>{"LAST.CFG"});
}

// Standard output closed by the parent, a pipe no one reads any more and a
// terminal that has hung up: each is its own message and status, and none
// is taken for a full disk.
TEST_F(ViewerExport, AnOutputThatIsGoneIsNoFullDisk) {
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    const struct {
        const char* What;
        int Status;
        const char* Says;
    } cases[] = {
        {"closed", 6, "closed"},
        {"pipe", 109, "broken pipe"},
        {"terminal", 255, "hung up"},
    };
    for (const auto& c : cases) {
        std::string errorsPath = Root + "/errors";
        int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int output = -1;
        int other = -1;
        if (std::string(c.What) == "pipe") {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]); // no reader
            output = ends[1];
        } else if (std::string(c.What) == "terminal") {
            other = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(other, 0);
            ASSERT_EQ(grantpt(other), 0);
            ASSERT_EQ(unlockpt(other), 0);
            output = open(ptsname(other), O_RDWR | O_NOCTTY);
            close(other); // the far end hangs up
        }
        pid_t child = fork();
        if (child == 0) {
            dup2(errors, 2);
            if (output >= 0) {
                dup2(output, 1);
            } else {
                close(1);
            }
            if (chdir(Work.c_str()) != 0) {
                _exit(126);
            }
            ExecProgram({BuiltProgram("viewer"), "--html"});
        }
        close(errors);
        if (output >= 0) {
            close(output);
        }
        EXPECT_EQ(WaitForProgram(child), c.Status) << c.What;
        std::string said = ReadBytes(errorsPath);
        EXPECT_TRUE(IsOneLine(said)) << c.What << ": " << said;
        EXPECT_NE(said.find(c.Says), std::string::npos) << c.What << ": " << said;
        EXPECT_EQ(said.find("101"), std::string::npos) << c.What << ": " << said;
    }
}

// Exports killed before their rename left temporary files beside the page;
// the next export erases those whose process is gone, and keeps the file of
// a process that still runs and every other name.
TEST_F(ViewerExport, AnExportErasesTheTemporaryFilesOfKilledExports) {
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    WaitForProgram(gone);
    std::string running = std::to_string(getpid());
    const std::vector<std::string> stale = {
        ".last.html." + std::to_string(gone) + ".0.tmp",
        ".last.html." + std::to_string(gone) + ".7.tmp",
    };
    const std::vector<std::string> kept = {
        ".last.html." + running + ".0.tmp",              // a process that runs
        ".last.json." + std::to_string(gone) + ".0.tmp", // another output's
        ".last.html." + std::to_string(gone) + ".tmp",   // no name of an export's
        ".last.html.x" + std::to_string(gone) + ".0.tmp",
        "last.html." + std::to_string(gone) + ".0.tmp",
    };
    for (const std::string& name : stale) {
        WriteBytes(Out + "/" + name, "half a page");
    }
    for (const std::string& name : kept) {
        WriteBytes(Out + "/" + name, "someone's");
    }
    ExportRun run = RunViewer({"--html", "--output", Out + "/last.html"}, Work);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    std::vector<std::string> expected = kept;
    expected.push_back("last.html");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(Out), expected);
}

TEST_F(ViewerExport, OutputKeepsTheModeOfAnExistingFileAndGivesANewOne0644) {
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    std::string kept = Out + "/kept.txt";
    WriteBytes(kept, "old");
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    mode_t previous = umask(077);
    ExportRun replaced = RunViewer({"--text", "--output", kept}, Work);
    ExportRun created = RunViewer({"--json", "--output", Out + "/new.json"}, Work);
    umask(previous);
    EXPECT_EQ(replaced.Status, 0) << replaced.Errors;
    EXPECT_EQ(created.Status, 0) << created.Errors;
    EXPECT_EQ(replaced.Output, "");
    EXPECT_NE(ReadBytes(kept).find("      Ann"), std::string::npos);
    EXPECT_EQ(Mode(kept), 0640u);
    EXPECT_EQ(Mode(Out + "/new.json"), 0644u);
    EXPECT_EQ(Listing(Out), (std::vector<std::string>{"kept.txt", "new.json"}));
}

// A symbolic link of this user's is written through: the link stays, its
// target is replaced in the target's directory.
TEST_F(ViewerExport, OutputThroughASymbolicLinkReplacesItsTarget) {
    std::string target = Root + "/site/last.html";
    std::filesystem::create_directory(Root + "/site");
    WriteBytes(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(symlink("../site/last.html", (Out + "/link.html").c_str()), 0);
    ASSERT_EQ(symlink((Root + "/site/new.html").c_str(), (Out + "/dangling.html").c_str()), 0);
    EXPECT_EQ(RunViewer({"--html", "--output", Out + "/link.html"}, Work).Status, 0);
    EXPECT_EQ(RunViewer({"--html", "--output", Out + "/dangling.html"}, Work).Status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Out + "/link.html"));
    EXPECT_EQ(ReadBytes(target).rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(Mode(target), 0604u);
    EXPECT_EQ(ReadBytes(Root + "/site/new.html").rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(Listing(Root + "/site"), (std::vector<std::string>{"last.html", "new.html"}));
    EXPECT_EQ(Listing(Out), (std::vector<std::string>{"dangling.html", "link.html"}));

    // Another user's link in a directory that is not theirs is not followed.
    if (geteuid() != 0) {
        return; // making a link of another user needs root
    }
    std::string planted = Out + "/planted.html";
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), 54321, 54321), 0);
    std::string before = ReadBytes(target);
    ExportRun refused = RunViewer({"--text", "--output", planted}, Work);
    EXPECT_EQ(refused.Status, 5) << refused.Errors;
    EXPECT_TRUE(IsOneLine(refused.Errors)) << refused.Errors;
    EXPECT_EQ(ReadBytes(target), before);
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    EXPECT_EQ(Listing(Root + "/site"), (std::vector<std::string>{"last.html", "new.html"}));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The commands of the web page's service, with this test's list, web
// directory and viewer, write the page and the JSON.
TEST_F(ViewerExport, TheWebPageServiceWritesThePageAndTheJson) {
    WriteBytes(List + "/LAST.DAT", TwoCallers);
    std::ifstream unit(LASTCALLERS_SOURCE_DIR "/contrib/lastcallers-export.service");
    int commands = 0;
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("ExecStart=", 0) != 0) {
            continue;
        }
        std::string command = line.substr(std::string("ExecStart=").size());
        command = Replaced(command, "/usr/local/bin/lastcallers-viewer", BuiltProgram("viewer"));
        command = Replaced(command, "/srv/bbs/list/LAST.DAT", List + "/LAST.DAT");
        command = Replaced(command, "/var/www/html", Out);
        EXPECT_EQ(std::system((command + " </dev/null").c_str()), 0) << command;
        ++commands;
    }
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(Listing(Out), (std::vector<std::string>{"last.html", "last.json"}));
    EXPECT_NE(ReadBytes(Out + "/last.html").find("Ann"), std::string::npos);
    EXPECT_NE(ReadBytes(Out + "/last.json").find("\"name\": \"Bob\""), std::string::npos);
}

// The output file lives on a small tmpfs that is full. Mounting needs root
// and a private mount namespace; this process takes one of its own for it.
TEST_F(ViewerExport, OnAFullDiskTheOldOutputStaysWholeAndNothingIsLeftBesideIt) {
    if (std::string why = TakePrivateMountNamespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(MountSmallTmpfs(Out)) << std::strerror(errno);
    std::string page = Out + "/last.html";
    WriteBytes(page, "the old page");
    ASSERT_EQ(chmod(page.c_str(), 0640), 0);
    std::string fillerPath = Out + "/filler";
    ASSERT_TRUE(FillFileSystem(fillerPath));

    ExportRun full = RunViewer({"--html", "--output", page}, Work);
    EXPECT_EQ(full.Status, 101) << full.Errors;
    EXPECT_TRUE(IsOneLine(full.Errors)) << full.Errors;
    EXPECT_EQ(ReadBytes(page), "the old page");
    EXPECT_EQ(Mode(page), 0640u);
    EXPECT_EQ(Listing(Out), (std::vector<std::string>{"filler", "last.html"}));

    unlink(fillerPath.c_str());
    EXPECT_EQ(RunViewer({"--html", "--output", page}, Work).Status, 0);
    EXPECT_EQ(ReadBytes(page).rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(Mode(page), 0640u);
    EXPECT_EQ(Listing(Out), std::vector<std::string>{"last.html"});
    umount2(Out.c_str(), MNT_DETACH);
}

} // namespace
