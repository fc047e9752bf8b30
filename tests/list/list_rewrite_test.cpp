#include "list/caller_screen.h"
#include "list/list_files.h"
#include "list/list_lock.h"
#include "platform/machine.h"
#include "tests/list/list_fixture.h"
#include "tests/support/fault_script.h"
#include "tests/support/lock_holder.h"

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

DosFile* ReleasingHolder = nullptr;

using ListRewriteTest = ListTest;

const std::string NewLine = FormatCallerLine("New Caller", "Town, ST", "12:00", "14400");

void RecordNewCaller() {
    RecordAndShow("New Caller", "Town, ST", "12:00", "14400");
}

TEST_F(ListRewriteTest, RecordingDropsTheOldestAndAddsTheCallerAtTheEnd) {
    struct Case {
        const char* Name;
        bool Missing;
        std::string Before;
        std::string After;
    };
    const std::string hundred(100, 'h');
    const Case cases[] = {
        {"missing", true, "", CrLfLines({"", "", "", "", "", "", "", "", "", NewLine})},
        {"three lines", false, CrLfLines({"a", "b", "c"}),
         CrLfLines({"b", "c", "", "", "", "", "", "", "", NewLine})},
        {"twelve lines", false, NumberedLines(12),
         CrLfLines({"line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9",
                    "line 10", NewLine})},
        {"100 characters", false, CrLfLines({"first", hundred, "third"}),
         CrLfLines({hundred.substr(0, 70), "third", "", "", "", "", "", "", "", NewLine})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(ListPath());
        if (!c.Missing) {
            WriteBytes(ListPath(), c.Before);
        }
        RecordNewCaller();
        EXPECT_EQ(ReadBytes(ListPath()), c.After);
        EXPECT_TRUE(NoTempFiles());
        EXPECT_FALSE(ListLockHeld());
    }
}

TEST_F(ListRewriteTest, ARecordedLineOf72CharactersComesBackAs70) {
    ASSERT_EQ(NewLine.size(), 72u);
    RecordNewCaller();
    RecordNewCaller();
    CallerLines lines = ReadCallerLines();
    EXPECT_EQ(lines[8], NewLine.substr(0, 70));
    EXPECT_EQ(lines[9], NewLine.substr(0, 70));
    EXPECT_EQ(ReadBytes(ListPath()).substr(8 * 2),
              NewLine.substr(0, 70) + "\r\n" + NewLine + "\r\n");
}

TEST_F(ListRewriteTest, ACityWithALineEndKeepsTheListAtTenLines) {
    WriteBytes(ListPath(), NumberedLines(10));
    RecordAndShow("Caller", "Town\r\nST", "12:00", "14400");
    CallerLines lines = ReadCallerLines();
    EXPECT_EQ(lines[0], "line 2");
    EXPECT_EQ(lines[9], FormatCallerLine("Caller", "Town  ST", "12:00", "14400").substr(0, 70));
    EXPECT_EQ(ReadBytes(ListPath()).size(), NumberedLines(10).size() - 8 + 72 + 2);
}

// The number of a process that has ended.
std::string EndedProcessNumber() {
    pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return std::to_string(child);
}

TEST_F(ListRewriteTest, StaleTemporaryFilesAreErasedAndOtherFilesKept) {
    // Left by recorders that were killed: this build's and an older one's,
    // and one under this process's own number, left by an earlier process.
    const std::string ended = EndedProcessNumber();
    const std::string stale[] = {"LAST.TMP", "LAST" + ended + ".TMP", "LAST" + ended + "_3.TMP",
                                 "last" + ended + ".tmp",
                                 "LAST" + std::to_string(getpid()) + ".TMP"};
    for (const std::string& name : stale) {
        WriteBytes(Directory + "/" + name, std::string(500, 'z'));
    }
    // A recorder still running (here: a child that waits) is writing its own.
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    pid_t running = fork();
    if (running == 0) {
        close(release[1]);
        char byte;
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    close(release[0]);
    const std::string inUse = "LAST" + std::to_string(running) + "_1.TMP";
    WriteBytes(Directory + "/" + inUse, "in use");
    WriteBytes(Directory + "/LASTWEEK.TMP", "kept");
    WriteBytes(ListPath(), CrLfLines({"a", "b"}));
    RecordNewCaller();
    close(release[1]);
    waitpid(running, nullptr, 0);
    EXPECT_EQ(ReadBytes(ListPath()), CrLfLines({"b", "", "", "", "", "", "", "", "", NewLine}));
    for (const std::string& name : stale) {
        EXPECT_FALSE(FileExists(Directory + "/" + name)) << name;
    }
    EXPECT_EQ(ReadBytes(Directory + "/" + inUse), "in use");
    EXPECT_EQ(ReadBytes(Directory + "/LASTWEEK.TMP"), "kept");
}

TEST_F(ListRewriteTest, TheLockIsFreeAgainOnceTheNewListIsInPlace) {
    RecordNewCaller();
    DosFile other;
    AssignFile(other, LockPath());
    ASSERT_EQ(OpenFileWithMode(other, 1, AccessReadWrite | ShareDenyNone), ErrNone);
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 0, 1), ErrNone);
    CloseFile(other);
}

// Whatever ends the program while it holds the list's lock (a run-time
// error, a stop, a break), the lock is let go before the end writes its
// report or the rest of the screen: a handler installed before the lock was
// taken runs after that and finds it free.
std::string LockPathAtEnd;
ExitHandler BeforeLockCheck = nullptr;

void ReportWhetherTheLockIsFree() {
    RestoreExitHandler(BeforeLockCheck);
    DosFile other;
    AssignFile(other, LockPathAtEnd);
    bool free = OpenFileWithMode(other, 1, AccessReadWrite | ShareDenyNone) == ErrNone &&
                LockFileRegion(other.Handle, LockAction, 0, 1) == ErrNone;
    std::fputs(free ? "lock free at the end\n" : "lock still held\n", stderr);
}

TEST_F(ListRewriteTest, EveryEndLetsGoOfTheLockBeforeItsOutput) {
    struct EndCase {
        const char* what;
        void (*end)();
        int status;
    } cases[] = {
        {"run-time error", [] { RunError(5); }, 5},
        {"stop", [] { Halt(2); }, 2},
        {"break",
         [] {
             raise(SIGHUP);
             CheckBreak();
         },
         255},
    };
    LockPathAtEnd = LockPath();
    for (const EndCase& c : cases) {
        EXPECT_EXIT(
            {
                BeforeLockCheck = InstallExitHandler(ReportWhetherTheLockIsFree);
                if (TakeListLock()) {
                    c.end();
                }
            },
            ::testing::ExitedWithCode(c.status), "^lock free at the end\n$")
            << c.what;
    }
}

// Faults injected into the steps of the rewrite, on the temporary file only.
// Each step takes its answers from a script of its own, or all of them from
// one script, whose calls are then counted across the steps.
enum Step { Create, Write, Commit, Close, Rename, StepCount };
constexpr std::string_view TempEnding = ".TMP";
FaultScript StepScripts[StepCount];
FaultScript* ScriptOf[StepCount];
bool BreakAtTempWrite = false;

bool IsTemp(const DosFile& file) {
    return file.Name.ends_with(TempEnding);
}

DosError ScriptedCreate(DosFile& file, uint16_t unit, std::string_view model) {
    if (DosError answer = ScriptOf[Create]->TakeFor(file.Name); answer != ErrNone) {
        return answer;
    }
    return HostFileCalls.CreateNew(file, unit, model);
}

DosError ScriptedWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    if (IsTemp(file) && BreakAtTempWrite) {
        Halt(ExitBreak); // a Ctrl-Break or hang-up noticed during the rewrite
    }
    DosError answer = ScriptOf[Write]->TakeFor(file.Name);
    if (answer == ErrShortWrite) {
        // The disk fills up after a part of the buffer.
        HostFileCalls.Write(file, buffer, uint16_t(count / 2), nullptr);
    }
    if (answer != ErrNone) {
        return answer;
    }
    return HostFileCalls.Write(file, buffer, count, moved);
}

DosError ScriptedCommit(DosFile& file) {
    if (DosError answer = ScriptOf[Commit]->TakeFor(file.Name); answer != ErrNone) {
        return answer;
    }
    return HostFileCalls.Commit(file);
}

// A failed close has still let go of the handle, as DOS's does.
DosError ScriptedClose(DosFile& file) {
    DosError answer = ScriptOf[Close]->TakeFor(file.Name);
    DosError closed = HostFileCalls.Close(file);
    return answer != ErrNone ? answer : closed;
}

DosError ScriptedRename(std::string_view from, std::string_view to) {
    if (DosError answer = ScriptOf[Rename]->TakeFor(from); answer != ErrNone) {
        return answer;
    }
    return HostFileCalls.Rename(from, to);
}

// Every step with an empty script of its own, the file layer's calls
// through the scripted steps.
void ScriptEachStep() {
    for (int step = 0; step < StepCount; ++step) {
        StepScripts[step] = {};
        StepScripts[step].NameEnding = TempEnding;
        ScriptOf[step] = &StepScripts[step];
    }
    BreakAtTempWrite = false;
    FileCalls.CreateNew = ScriptedCreate;
    FileCalls.Write = ScriptedWrite;
    FileCalls.Commit = ScriptedCommit;
    FileCalls.Close = ScriptedClose;
    FileCalls.Rename = ScriptedRename;
}

void ScriptAllSteps(FaultScript& script) {
    ScriptEachStep();
    for (FaultScript*& stepScript : ScriptOf) {
        stepScript = &script;
    }
}

TEST_F(ListRewriteTest, AFailedStepLeavesTheListAsItWasAndNoTemporaryFile) {
    struct Case {
        const char* Name;
        Step Failing;
        DosError Answer;
        int Status;
    };
    const Case cases[] = {
        {"create", Create, ErrAccessDenied, 5}, {"disk full", Write, ErrShortWrite, 101},
        {"commit", Commit, ErrAccessDenied, 5}, {"close", Close, ErrInvalidHandle, 6},
        {"rename", Rename, ErrAccessDenied, 5}, {"Ctrl-Break", Write, ErrNone, 255},
    };
    const std::string before = NumberedLines(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(ListPath(), before);
        ScriptEachStep();
        StepScripts[c.Failing].Answers = {c.Answer};
        BreakAtTempWrite = c.Status == ExitBreak;
        EXPECT_EXIT(RecordNewCaller(), ::testing::ExitedWithCode(c.Status), "");
        FileCalls = HostFileCalls;
        EXPECT_EQ(ReadBytes(ListPath()), before);
        EXPECT_TRUE(NoTempFiles());
    }
}

// A new list that never gets in place (each rename finds the temporary file
// gone, as when another process took it for a stale one) is made three
// times; then the caller counts as busy and the list stays as it was.
ExitHandler HandlerBeforeRenames = nullptr;

void ReportRenames() {
    RestoreExitHandler(HandlerBeforeRenames);
    std::fprintf(stderr, "[renames=%zu]\n", StepScripts[Rename].Calls());
}

TEST_F(ListRewriteTest, ARecordingThatNeverGetsInPlaceIsMadeThreeTimesThenBusy) {
    const std::string before = NumberedLines(10);
    WriteBytes(ListPath(), before);
    ScriptEachStep();
    StepScripts[Rename].Answers = {ErrFileNotFound};
    EXPECT_EXIT(
        {
            HandlerBeforeRenames = InstallExitHandler(ReportRenames);
            RecordNewCaller();
        },
        ::testing::ExitedWithCode(ExitSharingFailed), "renames=3\\]");
    FileCalls = HostFileCalls;
    EXPECT_EQ(ReadBytes(ListPath()), before);
    EXPECT_TRUE(NoTempFiles());
}

// Every call of the rewrite on the temporary file failed in turn, one per
// run: whichever it is, the list stays whole as it was and no temporary file
// is left.
TEST_F(ListRewriteTest, AFailureAtAnyCallOfTheRewriteLeavesTheListWhole) {
    const std::string before = NumberedLines(10);
    WriteBytes(ListPath(), before);
    FaultScript counted;
    counted.NameEnding = TempEnding;
    ScriptAllSteps(counted);
    RecordNewCaller();
    const size_t calls = counted.Calls();
    ASSERT_GE(calls, size_t(StepCount)); // at least one call of each step
    for (size_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
        WriteBytes(ListPath(), before);
        FaultScript failing = FaultScript::FailingCall(n, ErrAccessDenied, TempEnding);
        ScriptAllSteps(failing);
        EXPECT_EXIT(RecordNewCaller(), ::testing::ExitedWithCode(ErrAccessDenied), "");
        FileCalls = HostFileCalls;
        EXPECT_EQ(ReadBytes(ListPath()), before);
        EXPECT_TRUE(NoTempFiles());
    }
}

// The list lock held by another open description of LAST.LCK, as another
// node's recorder holds it.
class HeldLockTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        AssignFile(Holder, LockPath());
        ASSERT_EQ(CreateFile(Holder, 1), ErrNone);
        ASSERT_EQ(LockFileRegion(Holder.Handle, LockAction, 0, 1), ErrNone);
    }
    void TearDown() override {
        CloseFile(Holder);
        ListTest::TearDown();
    }
    DosFile Holder;
};

int LockWaits = 0;
unsigned LockWaitTicks = 0;

std::string ShownRow(int row) {
    std::string text = ScreenRowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string ShownWhileWaiting;

// The wait of another node's recorder that never lets go, without waiting.
// A single attempt (no ticks) is not counted as a wait.
DosError LockWaitRunsOut(int32_t, uint32_t, uint32_t, uint16_t ticks) {
    if (ticks > 0) {
        ++LockWaits;
        LockWaitTicks = ticks;
        ShownWhileWaiting = ShownRow(21);
    }
    return ErrLockViolation;
}

int LocksTaken = 0;

DosError CountLockAttempts(int32_t handle, uint8_t action, uint32_t offset, uint32_t length) {
    if (action == LockAction) {
        ++LocksTaken;
    }
    return HostFileCalls.LockRegion(handle, action, offset, length);
}

// Tells the parent how the wait went: waits, ticks allowed, the row shown
// during the wait, and the screen at the end: the first and last list rows,
// the busy message and the closing line (the key wait is over).
void ReportWait() {
    std::fprintf(stderr, "%d wait of %u ticks [%s] [%s] [%s] [%s] [%s]\n", LockWaits, LockWaitTicks,
                 ShownWhileWaiting.c_str(), ShownRow(8).c_str(), ShownRow(17).c_str(),
                 ShownRow(19).c_str(), ShownRow(21).c_str());
}

TEST_F(HeldLockTest, ARecorderGivesUpAfterItsBoundShowsTheListAndLeavesItAlone) {
    const std::string before = NumberedLines(10);
    WriteBytes(ListPath(), before);
    EXPECT_EXIT(
        {
            FileCalls.WaitLockRegion = LockWaitRunsOut;
            InstallExitHandler(ReportWait);
            RecordNewCaller();
        },
        ::testing::ExitedWithCode(ExitSharingFailed),
        // 414 ticks: about 23 seconds.
        "^1 wait of 414 ticks "
        "\\[                LAST.DAT is busy on another node - please wait...\\] "
        "\\[line 1\\] \\[line 10\\] "
        "\\[            LAST.DAT is busy on another node - caller not recorded\\] "
        "\\[           Please wait a sec...\\]\n$");
    EXPECT_EQ(ReadBytes(ListPath()), before);
    EXPECT_TRUE(NoTempFiles());
}

TEST_F(HeldLockTest, ARecorderWaitsInTheSystemAndGoesOnOnceTheHolderLetsGo) {
    WriteBytes(ListPath(), NumberedLines(10));
    EXPECT_EXIT(
        {
            // The holder here is this process's own other open file: it lets go
            // when the wait has begun.
            FileCalls.WaitLockRegion = [](int32_t handle, uint32_t offset, uint32_t length,
                                          uint16_t ticks) {
                LockFileRegion(ReleasingHolder->Handle, UnlockAction, 0, 1);
                return HostFileCalls.WaitLockRegion(handle, offset, length, ticks);
            };
            ReleasingHolder = &Holder;
            RecordNewCaller();
            std::exit(ReadBytes(ListPath()) == NumberedLines(10) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HeldLockTest, ReadersOfAnExistingListTakeNoLock) {
    WriteBytes(ListPath(), CrLfLines({"a"}));
    FileCalls.LockRegion = CountLockAttempts;
    FileCalls.WaitLockRegion = LockWaitRunsOut;
    LocksTaken = 0;
    LockWaits = 0;
    ShowCallers();
    EXPECT_EQ(LocksTaken, 0);
    EXPECT_EQ(LockWaits, 0);
    EXPECT_EQ(ReadBytes(ListPath()), CrLfLines({"a"}));
}

TEST_F(HeldLockTest, AMissingListIsCreatedOnlyUnderTheLock) {
    EXPECT_EXIT(
        {
            FileCalls.WaitLockRegion = LockWaitRunsOut;
            ShowCallers();
        },
        ::testing::ExitedWithCode(ExitSharingFailed), "");
    EXPECT_FALSE(FileExists(ListPath()));
}

// Recorders run as separate processes, the way nodes run them.
pid_t StartRecorder(const std::string& directory, const std::string& caller, int msPerWrite) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::string program = BuiltProgram("record_driver");
        std::string write = std::to_string(msPerWrite);
        execl(program.c_str(), program.c_str(), directory.c_str(), caller.c_str(), write.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int WaitForRecorder(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A whole list: ten lines, each ended by CR LF.
bool IsWholeList(const std::string& bytes) {
    int lines = 0;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        ++lines;
    }
    return lines == CallerCount && start == bytes.size();
}

std::multiset<std::string> CallerNames(const std::string& bytes) {
    std::multiset<std::string> names;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string name = bytes.substr(start, end - start).substr(6, 22);
        name.erase(name.find_last_not_of(' ') + 1);
        names.insert(name);
    }
    return names;
}

// What a recording of newLine makes of a whole list: entries 2 to 10 as
// read back (at most 70 characters), then the new line.
std::string RecordedAfter(const std::string& list, const std::string& newLine) {
    std::string recorded;
    size_t start = list.find("\r\n") + 2;
    for (size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
        recorded += list.substr(start, std::min<size_t>(end - start, CallerLineMax)) + "\r\n";
    }
    return recorded + newLine + "\r\n";
}

TEST_F(ListRewriteTest, TenRecordersAtOnceLoseNoCallerAndReadersSeeWholeLists) {
    // The first wave also creates the missing list, ten times at once.
    for (int wave = 1; wave <= 3; ++wave) {
        SCOPED_TRACE("wave " + std::to_string(wave));
        std::vector<pid_t> recorders;
        std::multiset<std::string> expected;
        for (int node = 1; node <= CallerCount; ++node) {
            std::string caller = "Wave " + std::to_string(wave) + " Node " + std::to_string(node);
            expected.insert(caller);
            recorders.push_back(StartRecorder(Directory, caller, 0));
        }
        // Read while they write: every list seen is whole.
        int tornReads = 0;
        for (int read = 0; read < 200; ++read) {
            if (FileExists(ListPath())) {
                std::string bytes = ReadBytes(ListPath());
                tornReads += bytes != "      \r\n" && !IsWholeList(bytes);
            }
        }
        EXPECT_EQ(tornReads, 0);
        for (pid_t recorder : recorders) {
            EXPECT_EQ(WaitForRecorder(recorder), 0);
        }
        std::string bytes = ReadBytes(ListPath());
        ASSERT_TRUE(IsWholeList(bytes));
        EXPECT_EQ(CallerNames(bytes), expected);
        EXPECT_TRUE(NoTempFiles());
    }
}

TEST_F(ListRewriteTest, RecordersKilledDuringTheRewriteNeverLeaveATornList) {
    std::string list = NumberedLines(10);
    WriteBytes(ListPath(), list);
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> moment(0, 30000); // microseconds
    for (int run = 1; run <= 30; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::string caller = "Killed " + std::to_string(run);
        pid_t recorder = StartRecorder(Directory, caller, 2);
        usleep(useconds_t(moment(random)));
        kill(recorder, SIGKILL);
        WaitForRecorder(recorder);
        std::string bytes = ReadBytes(ListPath());
        ASSERT_TRUE(IsWholeList(bytes));
        // Either the kill came before the rename or after it.
        std::string recorded =
            RecordedAfter(list, FormatCallerLine(caller, "City", "Logged", "Baud"));
        ASSERT_TRUE(bytes == list || bytes == recorded);
        list = bytes;
    }
    // A stale temporary file and lock file do not hold up the next recorder.
    ASSERT_EQ(WaitForRecorder(StartRecorder(Directory, "After", 0)), 0);
    EXPECT_EQ(CallerNames(ReadBytes(ListPath())).count("After"), 1u);
    EXPECT_TRUE(NoTempFiles());
}

// What another process does at the last moment before this recorder puts
// its new list in place (the commit of its temporary file), once.
void (*BeforeRename)() = nullptr;
std::string Interfered;     // the list's directory
int32_t OwnLockHandle = -1; // the open LAST.LCK that this recorder locked
ClassicLockHolder* LateHolder = nullptr;
bool RenamedUnderAnotherLock = false;

DosError InterfereAtCommit(DosFile& file, void (*act)()) {
    DosError answer = HostFileCalls.Commit(file);
    if (file.Name.ends_with(TempEnding) && act != nullptr) {
        act();
    }
    return answer;
}

DosError CommitThenInterfere(DosFile& file) {
    void (*act)() = BeforeRename;
    BeforeRename = nullptr;
    return InterfereAtCommit(file, act);
}

DosError NoteLockHandle(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks) {
    if (LateHolder != nullptr) {
        LateHolder->LetGo(); // the other node is done
    }
    OwnLockHandle = handle;
    return HostFileCalls.WaitLockRegion(handle, offset, length, ticks);
}

// Whether another open description could take LAST.LCK's lock at the rename.
DosError RenameNotingTheLock(std::string_view from, std::string_view to) {
    DosFile probe;
    AssignFile(probe, Interfered + "/LAST.LCK");
    if (OpenFileWithMode(probe, 1, AccessReadWrite | ShareDenyNone) == ErrNone) {
        // This process's own lock, on another open file, conflicts too, but
        // names no process (-1); the other holder here takes a classic lock.
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_len = 1;
        if (fcntl(probe.Handle, F_GETLK, &range) == 0 && range.l_type != F_UNLCK &&
            range.l_pid > 0) {
            RenamedUnderAnotherLock = true;
        }
        CloseFile(probe);
    }
    return HostFileCalls.Rename(from, to);
}

void InterfereBeforeTheRename(void (*act)(), const std::string& directory) {
    Interfered = directory;
    BeforeRename = act;
    FileCalls.Commit = CommitThenInterfere;
    FileCalls.WaitLockRegion = NoteLockHandle;
    FileCalls.Rename = RenameNotingTheLock;
}

// Another node's recorder, between this one's last write and its rename,
// after the lock this one held was lost: LAST.LCK removed (and made anew by
// the other), or forgotten by the file system's server. Or another process
// holds the lock by then. Every caller is recorded, and no new list is put
// in place while another process holds the lock.
TEST_F(ListRewriteTest, ALockLostBeforeTheRenameLosesNoCaller) {
    struct Case {
        const char* Name;
        void (*Interfere)();
        bool OtherRecorded;
    };
    const Case cases[] = {
        {"LAST.LCK removed, another node records",
         [] {
             std::filesystem::remove(Interfered + "/LAST.LCK");
             WaitForRecorder(StartRecorder(Interfered, "Other Node", 0));
         },
         true},
        {"lock forgotten, another node records",
         [] {
             LockFileRegion(OwnLockHandle, UnlockAction, 0, 1);
             WaitForRecorder(StartRecorder(Interfered, "Other Node", 0));
         },
         true},
        {"lock forgotten, another process holds it",
         [] {
             LockFileRegion(OwnLockHandle, UnlockAction, 0, 1);
             LateHolder = new ClassicLockHolder(Interfered + "/LAST.LCK", 0, 1);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string before = NumberedLines(10);
        WriteBytes(ListPath(), before);
        std::filesystem::remove(LockPath());
        EXPECT_EXIT(
            {
                InterfereBeforeTheRename(c.Interfere, Directory);
                RecordNewCaller();
                std::string after = ReadBytes(ListPath());
                std::multiset<std::string> names = CallerNames(after);
                bool whole = IsWholeList(after) && names.count("New Caller") == 1 &&
                             names.count("Other Node") == (c.OtherRecorded ? 1u : 0u);
                std::exit(whole && !RenamedUnderAnotherLock && NoTempFiles() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// LAST.LCK removed and made anew, and locked by another node, between this
// recorder's opening of it and its lock: the lock it got guards nothing, so
// it waits for the other node's.
TEST_F(HeldLockTest, ALockFileReplacedBeforeItWasLockedIsLockedAgain) {
    const std::string before = NumberedLines(10);
    WriteBytes(ListPath(), before);
    CloseFile(Holder); // nothing held on the first LAST.LCK
    EXPECT_EXIT(
        {
            Interfered = Directory;
            FileCalls.WaitLockRegion = [](int32_t handle, uint32_t offset, uint32_t length,
                                          uint16_t ticks) {
                if (++LockWaits == 1) {
                    std::filesystem::remove(Interfered + "/LAST.LCK");
                    WriteBytes(Interfered + "/LAST.LCK", "");
                    LateHolder = new ClassicLockHolder(Interfered + "/LAST.LCK", 0, 1);
                    return HostFileCalls.WaitLockRegion(handle, offset, length, ticks);
                }
                return LockWaitRunsOut(handle, offset, length, ticks);
            };
            RecordNewCaller();
        },
        ::testing::ExitedWithCode(ExitSharingFailed), "");
    EXPECT_EQ(ReadBytes(ListPath()), before);
    EXPECT_TRUE(NoTempFiles());
}

} // namespace
