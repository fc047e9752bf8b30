#include "platform/console/console.h"
#include "platform/files/dos_file.h"
#include "platform/machine/break_signals.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t HeaderLength = 12;

class FileLocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Root = MakeTempDirectory();
        Path = Root + "/USER.SL2";
        std::ofstream(Path, std::ios::binary) << std::string(64, 'u');
    }
    void TearDown() override { RemoveTree(Root); }

    DosFile Opened(uint8_t mode = AccessReadWrite | ShareDenyNone) {
        DosFile file;
        AssignFile(file, Path);
        EXPECT_EQ(OpenFileWithMode(file, 1, mode), ErrNone);
        return file;
    }

    // Whether a read of count bytes at position gets through.
    static DosError ReadAtPosition(DosFile& file, int32_t position, uint16_t count) {
        char buffer[64];
        EXPECT_EQ(SeekFile(file, position), ErrNone);
        return ReadFile(file, buffer, count);
    }

    std::string Root;
    std::string Path;
};

// Runs checks in a child process (another node on the same machine): its
// exit status is 0 when every check held, else the number of the first
// that failed.
int InOtherProcess(const std::function<int()>& checks) {
    pid_t child = fork();
    if (child == 0) {
        _exit(checks());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The test before a transfer looks at the bytes where the handle stands,
// wherever its seeks and its earlier transfers left it.
TEST_F(FileLocksTest, TheLockTestFollowsThePositionTransfersLeave) {
    DosFile holder = Opened();
    ASSERT_EQ(LockFileRegion(holder.Handle, LockAction, 20, 10), ErrNone);
    int failed = InOtherProcess([this] {
        DosFile foreign = Opened();
        char buffer[10] = {};
        const std::function<bool()> checks[] = {
            [&] { return ReadFile(foreign, buffer, 10) == ErrNone; },         // 0-9
            [&] { return WriteFile(foreign, "0123456789", 10) == ErrNone; },  // 10-19
            [&] { return ReadFile(foreign, buffer, 1) == ErrLockViolation; }, // 20
            [&] { return ReadAtPosition(foreign, 30, 10) == ErrNone; },       // 30-39
            [&] { return ReadAtPosition(foreign, 15, 5) == ErrNone; },        // 15-19
            [&] { return WriteFile(foreign, "x", 1) == ErrLockViolation; },   // 20
        };
        for (size_t i = 0; i < std::size(checks); ++i) {
            if (!checks[i]()) {
                return int(i + 1);
            }
        }
        return 0;
    });
    EXPECT_EQ(failed, 0) << "check " << failed << " of the other process";
}

// A lock refuses the locked bytes to every other process, to the byte; this
// process's own transfers get through whichever of its handles they use, as
// DOS applies a lock to the accesses of other processes. A lock request
// through another handle conflicts all the same.
TEST_F(FileLocksTest, LockedBytesAreRefusedToOtherProcessesOnly) {
    DosFile holder = Opened();
    DosFile other = Opened();
    ASSERT_EQ(LockFileRegion(holder.Handle, LockAction, 0, HeaderLength), ErrNone);

    int failed = InOtherProcess([this] {
        DosFile foreign = Opened();
        char buffer[HeaderLength] = {};
        uint16_t moved = 99;
        const bool checks[] = {
            ReadFile(foreign, buffer, HeaderLength, &moved) == ErrLockViolation && moved == 0,
            WriteFile(foreign, "overwritten!", HeaderLength) == ErrLockViolation,
            ReadAtPosition(foreign, 11, 1) == ErrLockViolation, // last locked byte
            ReadAtPosition(foreign, 12, 20) == ErrNone,         // just after the range
            ReadAtPosition(foreign, 0, 0) == ErrNone,           // nothing to test
            LockFileRegion(foreign.Handle, LockAction, 4, 1) == ErrLockViolation,
        };
        for (size_t i = 0; i < std::size(checks); ++i) {
            if (!checks[i]) {
                return int(i + 1);
            }
        }
        return 0;
    });
    EXPECT_EQ(failed, 0) << "check " << failed << " of the other process";

    EXPECT_EQ(ReadAtPosition(holder, 0, HeaderLength), ErrNone); // its own lock
    EXPECT_EQ(ReadAtPosition(other, 0, HeaderLength), ErrNone);  // this process's too
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 4, 1), ErrLockViolation);

    ASSERT_EQ(LockFileRegion(holder.Handle, UnlockAction, 0, HeaderLength), ErrNone);
    EXPECT_EQ(InOtherProcess([this] {
                  DosFile foreign = Opened();
                  return ReadAtPosition(foreign, 0, HeaderLength) == ErrNone ? 0 : 1;
              }),
              0);
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 4, 1), ErrNone);
    CloseFile(holder);
    CloseFile(other);
}

TEST_F(FileLocksTest, ALockSurvivesTheCloseOfAnotherHandle) {
    DosFile holder = Opened();
    ASSERT_EQ(LockFileRegion(holder.Handle, LockAction, 0, HeaderLength), ErrNone);
    DosFile passing = Opened();
    CloseFile(passing);
    DosFile other = Opened();
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 0, HeaderLength), ErrLockViolation);
    CloseFile(holder); // the last close of the holder's open file releases it
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 0, HeaderLength), ErrNone);
    CloseFile(other);
}

TEST_F(FileLocksTest, ALengthOfZeroLocksNothing) {
    DosFile holder = Opened();
    DosFile other = Opened();
    EXPECT_EQ(LockFileRegion(holder.Handle, LockAction, 0, 0), ErrNone);
    EXPECT_EQ(ReadAtPosition(other, 0, 64), ErrNone);
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 0, 64), ErrNone);
    CloseFile(holder);
    CloseFile(other);
}

// A read-only handle's lock is a shared one: it refuses others' writes and
// locks, but no reader, since anyone who may read a file could take it.
TEST_F(FileLocksTest, AReadOnlyHandleCanLockToo) {
    DosFile holder = Opened(AccessRead);
    DosFile other = Opened();
    EXPECT_EQ(LockFileRegion(holder.Handle, LockAction, 0, HeaderLength), ErrNone);
    EXPECT_EQ(ReadAtPosition(other, 0, HeaderLength), ErrNone);
    EXPECT_EQ(SeekFile(other, 0), ErrNone);
    EXPECT_EQ(WriteFile(other, "x", 1), ErrLockViolation);
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 0, HeaderLength), ErrLockViolation);
    EXPECT_EQ(LockFileRegion(holder.Handle, UnlockAction, 0, HeaderLength), ErrNone);
    EXPECT_EQ(LockFileRegion(other.Handle, LockAction, 0, HeaderLength), ErrNone);
    CloseFile(holder);
    CloseFile(other);
}

// Locks that another process holds on bytes 0-11, as a DOS emulator or
// another node's program takes them.
struct ForeignLock {
    const char* what;
    int command;
    short type;
    bool readsRefused; // a shared lock refuses writes and locks, not reads
};

class ForeignLockTest : public FileLocksTest, public ::testing::WithParamInterface<ForeignLock> {};

TEST_P(ForeignLockTest, RefusesTransfersOfTheLockedBytes) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int descriptor = open(Path.c_str(), O_RDWR);
        struct flock range = {};
        range.l_type = GetParam().type;
        range.l_whence = SEEK_SET;
        range.l_len = HeaderLength;
        char status = fcntl(descriptor, GetParam().command, &range) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &status, 1);
        (void)!read(release[0], &status, 1);
        _exit(0);
    }
    char status = 0;
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    ASSERT_EQ(status, 'y');

    DosFile file = Opened();
    EXPECT_EQ(ReadAtPosition(file, 0, HeaderLength),
              GetParam().readsRefused ? ErrLockViolation : ErrNone);
    EXPECT_EQ(SeekFile(file, 0), ErrNone);
    EXPECT_EQ(WriteFile(file, "x", 1), ErrLockViolation);
    EXPECT_EQ(LockFileRegion(file.Handle, LockAction, 0, HeaderLength), ErrLockViolation);
    EXPECT_EQ(ReadAtPosition(file, HeaderLength, 8), ErrNone);

    (void)!write(release[1], "x", 1);
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    EXPECT_EQ(ReadAtPosition(file, 0, HeaderLength), ErrNone);
    CloseFile(file);
    for (int descriptor : {ready[0], ready[1], release[0], release[1]}) {
        close(descriptor);
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, ForeignLockTest,
                         ::testing::Values(ForeignLock{"OfdWrite", F_OFD_SETLK, F_WRLCK, true},
                                           ForeignLock{"ClassicWrite", F_SETLK, F_WRLCK, true},
                                           ForeignLock{"ClassicRead", F_SETLK, F_RDLCK, false},
                                           ForeignLock{"OfdRead", F_OFD_SETLK, F_RDLCK, false}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace

namespace {

TEST_F(FileLocksTest, AWaitingLockIsTakenOnceTheHolderLetsGo) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        DosFile held;
        AssignFile(held, Path);
        OpenFileWithMode(held, 1, AccessReadWrite | ShareDenyNone);
        LockFileRegion(held.Handle, LockAction, 0, 1);
        (void)!write(ready[1], "L", 1);
        usleep(200000);
        _exit(0); // the exit lets go of the lock
    }
    char signal;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    DosFile waiter = Opened();
    EXPECT_EQ(LockFileRegion(waiter.Handle, LockAction, 0, 1), ErrLockViolation);
    EXPECT_EQ(WaitLockFileRegion(waiter.Handle, 0, 1, 1000), ErrNone);
    waitpid(child, nullptr, 0);
    CloseFile(waiter);
    close(ready[0]);
    close(ready[1]);
}

// The bound of the wait holds even when SIGALRM, whose delivery it rests on,
// is blocked: the wait runs in a child that the test gives five seconds.
TEST_F(FileLocksTest, AWaitEndsAtItsBoundWhateverSignalsAreBlocked) {
    DosFile holder = Opened();
    ASSERT_EQ(LockFileRegion(holder.Handle, LockAction, 0, 1), ErrNone);
    pid_t child = fork();
    if (child == 0) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGALRM);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        DosFile waiter = Opened();
        _exit(WaitLockFileRegion(waiter.Handle, 0, 1, 4) == ErrLockViolation ? 0 : 1);
    }
    int status = -1;
    for (int tenth = 0; tenth < 50 && waitpid(child, &status, WNOHANG) == 0; ++tenth) {
        usleep(100000);
    }
    if (!WIFEXITED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the wait outlasted its bound of 4 ticks by seconds";
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    CloseFile(holder);
}

bool NoLockRequestEndsOnSignals(int32_t) {
    return false;
}

// Where a blocked lock request may outlast every signal (FUSE, NFS), the
// wait is made of attempts that never block: it still takes the lock soon
// after the holder lets go, ends at its bound, and ends at once on a hang-up.
TEST_F(FileLocksTest, WhereRequestsMayOutlastSignalsTheWaitPolls) {
    struct Restore {
        bool (*Saved)(int32_t) = LockRequestsEndOnSignals;
        ~Restore() { LockRequestsEndOnSignals = Saved; }
    } restore;
    LockRequestsEndOnSignals = NoLockRequestEndsOnSignals;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        DosFile held = Opened();
        LockFileRegion(held.Handle, LockAction, 0, 1);
        (void)!write(ready[1], "L", 1);
        usleep(200000);
        _exit(0);
    }
    char signal;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    DosFile waiter = Opened();
    EXPECT_EQ(WaitLockFileRegion(waiter.Handle, 0, 1, 1000), ErrNone);
    waitpid(child, nullptr, 0);
    CloseFile(waiter);

    DosFile holder = Opened();
    waiter = Opened();
    ASSERT_EQ(LockFileRegion(holder.Handle, LockAction, 0, 1), ErrNone);
    EXPECT_EQ(WaitLockFileRegion(waiter.Handle, 0, 1, 2), ErrLockViolation);
    EXPECT_EXIT(
        {
            InitConsole(-1, -1);
            pid_t self = getpid();
            if (fork() == 0) {
                usleep(100000);
                kill(self, SIGHUP);
                _exit(0);
            }
            DosError answer = WaitLockFileRegion(waiter.Handle, 0, 1, 1000);
            _exit(answer == ErrLockViolation && BreakPending() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    CloseFile(holder);
    CloseFile(waiter);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(FileLocksTest, AWaitForALockHeldForGoodEndsAtItsBound) {
    DosFile holder = Opened();
    DosFile waiter = Opened(); // a second open file conflicts like another process
    ASSERT_EQ(LockFileRegion(holder.Handle, LockAction, 0, 1), ErrNone);
    EXPECT_EQ(WaitLockFileRegion(waiter.Handle, 0, 1, 2), ErrLockViolation);
    EXPECT_EQ(WaitLockFileRegion(waiter.Handle, 1, 1, 2), ErrNone); // a free byte at once
    CloseFile(holder);
    CloseFile(waiter);
}

} // namespace
