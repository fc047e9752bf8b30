// Real files shared with a real second process that takes classic POSIX
// record locks, as another node's program on the same machine would.
#include "tests/sharedio/sharedio_fixture.h"
#include "tests/support/lock_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Whether another process could lock the range right now.
bool OtherProcessCanLock(const std::string& path, off_t offset, off_t length) {
    // The probe runs in a child because a process is never refused by its own classic locks, and a
    // child does not inherit them. A lock it gains goes when it exits. A failed open also counts
    // as not lockable.
    pid_t pid = fork();
    if (pid == 0) {
        int descriptor = open(path.c_str(), O_RDWR);
        _exit(descriptor >= 0 && TakeClassicLock(descriptor, offset, length) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The read hook below is a plain function, so its state is kept here. RecordHolder points at a
// local of the test and must be set before the hook is installed.
ClassicLockHolder* RecordHolder = nullptr;
int RefusalsBeforeRelease = 0;
int Refusals = 0;

// Reads through the host; the helper lets go after the given number of
// refused attempts.
DosError ReadReleasingAfterRefusals(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    DosError error = LoggedRead(file, buffer, count, moved);
    // Only lock violations are counted, and the equality lets go just once. That attempt still
    // returns its error, so the reader must try again to find the range free.
    if (error == ErrLockViolation && ++Refusals == RefusalsBeforeRelease) {
        RecordHolder->LetGo();
    }
    return error;
}

class SecondProcessTest : public SharedIOTest {
  protected:
    void SetUp() override {
        SharedIOTest::SetUp();
        UseMultiNode(true);
        path_ = WriteSharedFile("USER.SL2", 100, 12, 3);
        shared_ = SharedFileTemplate;
        AssignFile(shared_.File, path_);
    }
    void TearDown() override {
        CloseShared(shared_);
        SharedIOTest::TearDown();
    }

    std::string path_;
    SharedFile shared_;
};

TEST_F(SecondProcessTest, HeldHeaderIsRetriedThenReportedAndLockedOnceFree) {
    {
        ClassicLockHolder holder(path_, 0, 12);
        EXPECT_TRUE(OpenShared(shared_));
        // A first attempt and 45 more make 46, each followed by a wait, the last included. The
        // later LockShared goes through a whole round again, giving 92.
        EXPECT_EQ(LockCalls.size(), 46u);
        EXPECT_EQ(CountRetryWaits(LockFaults), 46);
        EXPECT_THAT(ScreenLines(), ElementsAre("LOCK Error 33 on file " + path_));
        EXPECT_EQ(shared_.LockDepth, 0);
        EXPECT_EQ(shared_.RecordSize, 0);
        EXPECT_FALSE(LockShared(shared_));
        EXPECT_EQ(LockCalls.size(), 92u);
    }
    EXPECT_TRUE(LockShared(shared_));
    EXPECT_EQ(shared_.LockDepth, 1);
    EXPECT_FALSE(OtherProcessCanLock(path_, 0, 12));
}

TEST_F(SecondProcessTest, RecordReadWaitsUntilTheOtherNodeLetsGo) {
    ASSERT_TRUE(OpenShared(shared_));
    ClassicLockHolder holder(path_, 112, 100); // record 2
    RecordHolder = &holder;
    RefusalsBeforeRelease = 3;
    Refusals = 0;
    FileCalls.Read = ReadReleasingAfterRefusals;
    // Opening has already read the header through the logged call, so the count starts afresh:
    // three refusals and one success make 4 calls and 3 waits.
    ReadFaults = {};

    uint8_t record[100];
    ReadSharedRecord(shared_, 2, record, sizeof record);
    std::vector<uint8_t> bytes = ReadBytes("USER.SL2");
    EXPECT_THAT(record, ElementsAreArray(bytes.data() + 112, 100));
    EXPECT_EQ(ReadFaults.Calls(), 4u);
    EXPECT_EQ(CountRetryWaits(ReadFaults), 3);
    EXPECT_TRUE(ScreenLines().empty());
}

TEST_F(SecondProcessTest, HeaderLockSurvivesAnotherHandleOnTheFile) {
    ASSERT_TRUE(OpenShared(shared_));
    ASSERT_TRUE(LockShared(shared_));
    // Closing any descriptor of a file drops all classic locks the process has on it. The header
    // lock has to outlast that.
    DosFile other = OpenedFile(path_);
    EXPECT_EQ(CloseFile(other), ErrNone);
    EXPECT_FALSE(OtherProcessCanLock(path_, 0, 12));
    UnlockShared(shared_);
    EXPECT_TRUE(OtherProcessCanLock(path_, 0, 12));
}

TEST_F(SecondProcessTest, CloseWithNestedLocksFreesTheHeaderWithOneUnlock) {
    ASSERT_TRUE(OpenShared(shared_));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(LockShared(shared_));
    }
    EXPECT_FALSE(OtherProcessCanLock(path_, 0, 12));
    // Cleared so that only the close is counted: one unlock must undo a depth of 3.
    LockCalls.clear();
    CloseShared(shared_);
    ASSERT_EQ(LockCalls.size(), 1u);
    EXPECT_EQ(LockCalls[0].Action, UnlockAction);
    EXPECT_EQ(shared_.LockDepth, 0);
    EXPECT_FALSE(shared_.IsOpen);
    EXPECT_TRUE(OtherProcessCanLock(path_, 0, 12));
}

} // namespace
