/*
 * Checks how a shared file finds its records and how it locks its header. A table covers the
 * position arithmetic; the other tests write small files with a known byte pattern, open them and
 * compare the buffers, the lock depth, the logged calls and the screen lines. The logs and fault
 * scripts are globals that the base fixture resets for each test, and a test clears LockCalls
 * again when it wants to count from a later point. Where a read failure ends the program, the
 * check runs as a death test on the state line printed at exit.
 */
#include "tests/sharedio/sharedio_fixture.h"

#include <cstring>

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

struct PositionCase {
    uint16_t RecordSize;
    int32_t DataOffset;
    int32_t Record;
    int32_t Position;
};

TEST(RecordPositionTest, ThirtyTwoBitTwosComplement) {
    // Position is DataOffset + (Record - 1) * RecordSize, kept to 32 bits and read as signed. For
    // size 2, offset 0x7FFFFFFF and record 2 the sum is 0x80000001, which reads as -0x7FFFFFFF.
    // Record 0 and negative records are computed like the others, not refused.
    const PositionCase cases[] = {
        {100, 12, 1, 12},
        {100, 12, 3, 212},
        {256, 12, 3, 524},
        {0, 12, 5, 12},
        {0, 12, -7, 12},
        {256, 12, 0, -244},
        {256, 300, 0, 44},
        {100, 12, -1, -188},
        {65535, 0, 32769, 0x7FFF8000},
        {65535, 12, 65538, 11}, // 65537 * 65535 is 2^32 - 1
        {2, 0x7FFFFFFF, 2, -0x7FFFFFFF},
        {1, 0, int32_t(0x80000000u), 0x7FFFFFFF},
    };
    for (const PositionCase& c : cases) {
        SharedFile shared;
        shared.RecordSize = c.RecordSize;
        shared.DataOffset = c.DataOffset;
        EXPECT_EQ(RecordPosition(shared, c.Record), c.Position)
            << c.RecordSize << " " << c.DataOffset << " " << c.Record;
    }
}

class SharedFileTest : public SharedIOTest {
  protected:
    void SetUp() override {
        SharedIOTest::SetUp();
        shared_ = SharedFileTemplate;
    }
    void TearDown() override {
        // Runs even when the test has closed the file itself or never opened it, so closing a
        // closed file must do nothing. It comes before the base teardown, which puts the host file
        // calls back and removes the directory.
        CloseShared(shared_);
        SharedIOTest::TearDown();
    }

    void Open(const std::string& path) {
        AssignFile(shared_.File, path);
        // A failed assertion here leaves only this helper; the test body goes on. A true result
        // says that the file is open, not that its header was read.
        ASSERT_TRUE(OpenShared(shared_));
    }

    size_t Unlocks() const {
        return size_t(std::count_if(LockCalls.begin(), LockCalls.end(),
                                    [](const LockCall& c) { return c.Action == UnlockAction; }));
    }

    SharedFile shared_;
};

TEST_F(SharedFileTest, TemplateIsClosedWithAZeroHeader) {
    EXPECT_FALSE(SharedFileTemplate.IsOpen);
    EXPECT_FALSE(SharedFileTemplate.File.IsOpen);
    EXPECT_EQ(SharedFileTemplate.LockDepth, 0);
    EXPECT_EQ(SharedFileTemplate.RecordSize, 0);
    EXPECT_EQ(SharedFileTemplate.DataOffset, 0);
    EXPECT_THAT(SharedFileTemplate.Header, Each(0));
}

TEST_F(SharedFileTest, OpenOfAMissingFileFailsQuietly) {
    AssignFile(shared_.File, PathOf("USER.SL2"));
    EXPECT_FALSE(OpenShared(shared_));
    EXPECT_FALSE(shared_.IsOpen);
    EXPECT_TRUE(ScreenLines().empty());
    CloseShared(shared_); // nothing to close
    EXPECT_TRUE(LockCalls.empty());
}

TEST_F(SharedFileTest, OpenReadsTheHeaderUnderTheLockAndRecordsFollowIt) {
    UseMultiNode(true);
    std::string path = WriteSharedFile("USER.SL2", 100, 12, 3);
    Open(path);
    EXPECT_EQ(shared_.RecordSize, 100);
    EXPECT_EQ(shared_.DataOffset, 12);
    EXPECT_EQ(shared_.LockDepth, 0);
    // Bytes 2 and 3 hold the record size and bytes 4 to 7 the data offset, both low byte first.
    EXPECT_THAT(shared_.Header, ElementsAre(0, 0, 100, 0, 12, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(LockCalls.size(), 2u);
    for (const LockCall& call : LockCalls) {
        EXPECT_EQ(call.Handle, shared_.File.Handle);
        EXPECT_EQ(call.Offset, 0u);
        EXPECT_EQ(call.Length, 12u);
    }
    EXPECT_EQ(LockCalls[0].Action, LockAction);
    EXPECT_EQ(LockCalls[1].Action, UnlockAction);

    uint8_t record[100];
    for (int n : {1, 3}) {
        ReadSharedRecord(shared_, n, record, sizeof record);
        // Byte i of the file is i mod 251, so a wrong position shows in the data. Record 3 starts
        // at 212 and ends at 311, giving 212 and 60.
        int32_t start = 12 + (n - 1) * 100;
        EXPECT_EQ(record[0], start % 251) << n;
        EXPECT_EQ(record[99], (start + 99) % 251) << n;
    }
    EXPECT_TRUE(ScreenLines().empty());
}

TEST_F(SharedFileTest, RecordNeverRunsPastTheCallersBuffer) {
    Open(WriteSharedFile("USER.SL2", 300, 12, 2));
    uint8_t buffer[260];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The record has 300 bytes but the caller offers 256, so the smaller count must win. Record 2
    // starts at 12 + 300 = 312; the four 0xEE bytes behind the limit show an overrun.
    ReadSharedRecord(shared_, 2, buffer, 256);
    EXPECT_EQ(buffer[0], 312 % 251);
    EXPECT_EQ(buffer[255], (312 + 255) % 251);
    EXPECT_THAT(std::vector<uint8_t>(buffer + 256, buffer + 260), Each(0xEE));
}

TEST_F(SharedFileTest, RecordSizeZeroLeavesTheBufferAsItWas) {
    Open(WriteSharedFile("USER.SL2", 0, 12, 0));
    uint8_t buffer[4] = {1, 2, 3, 4};
    // With size 0, record 9 lies at 12, which is the end of this file. Nothing is asked for, so
    // this must not count as a read failure.
    ReadSharedRecord(shared_, 9, buffer, sizeof buffer);
    EXPECT_THAT(buffer, ElementsAre(1, 2, 3, 4));
    EXPECT_TRUE(ScreenLines().empty());
}

TEST_F(SharedFileTest, RecordZeroEndsAtTheDataOffset) {
    Open(WriteSharedFile("USER.SL2", 8, 40, 2));
    uint8_t buffer[8];
    // Records count from 1, so record 0 is the 8 bytes before the data offset: 40 - 8 = 32. The
    // offset of 40 keeps them clear of the 12 header bytes.
    ReadSharedRecord(shared_, 0, buffer, sizeof buffer);
    EXPECT_THAT(buffer, ElementsAre(32, 33, 34, 35, 36, 37, 38, 39));
}

TEST_F(SharedFileTest, RecordBeyondTheEndIsAReadFailure) {
    std::string path = WriteSharedFile("USER.SL2", 100, 12, 3);
    Open(path);
    uint8_t buffer[100];
    // Three records end at 12 + 300 = 312, just where record 4 would start, so no byte can be
    // read.
    EXPECT_EXIT(ReadSharedRecord(shared_, 4, buffer, sizeof buffer), ExitedWithCode(2),
                HasSubstr("[screen=READ Error 100 on file " + path + "| "));
}

TEST_F(SharedFileTest, HeaderNotLockedIsNotReadAndGivesNoRecordSize) {
    UseMultiNode(true);
    LockReachesHost = false;
    // The single answer has to serve for all 46 attempts, and none of them reaches the host.
    LockFaults.Answers = {ErrLockViolation};
    std::string path = WriteSharedFile("USER.SL2", 100, 12, 3);
    Open(path); // still true: the file is open
    EXPECT_TRUE(shared_.IsOpen);
    EXPECT_EQ(shared_.LockDepth, 0);
    EXPECT_EQ(shared_.RecordSize, 0);
    EXPECT_EQ(shared_.DataOffset, 0);
    EXPECT_EQ(ReadFaults.Calls(), 0u);
    EXPECT_EQ(LockCalls.size(), 46u);
    EXPECT_THAT(ScreenLines(), ElementsAre("LOCK Error 33 on file " + path));

    uint8_t buffer[4] = {9, 9, 9, 9};
    // The record size is still 0 after the refused lock, so a read changes nothing in the buffer.
    ReadSharedRecord(shared_, 1, buffer, sizeof buffer);
    EXPECT_THAT(buffer, Each(9));
}

TEST_F(SharedFileTest, NestedLocksMakeOneLockAndOneUnlock) {
    UseMultiNode(true);
    Open(WriteSharedFile("USER.SL2", 100, 12, 1));
    LockCalls.clear();

    EXPECT_TRUE(LockShared(shared_));
    EXPECT_TRUE(LockShared(shared_));
    EXPECT_EQ(shared_.LockDepth, 2);
    EXPECT_EQ(LockCalls.size(), 1u);

    UnlockShared(shared_);
    EXPECT_EQ(shared_.LockDepth, 1);
    EXPECT_EQ(LockCalls.size(), 1u);

    // The header read inside an outer lock takes no lock of its own.
    uint8_t header[SharedHeaderSize];
    ReadSharedHeader(shared_, header);
    EXPECT_EQ(header[2], 100);
    EXPECT_EQ(shared_.LockDepth, 1);
    EXPECT_EQ(LockCalls.size(), 1u);

    UnlockShared(shared_);
    // One unlock too many: the depth is already 0 and must neither go below it nor cause another
    // call.
    UnlockShared(shared_);
    EXPECT_EQ(shared_.LockDepth, 0);
    ASSERT_EQ(LockCalls.size(), 2u);
    EXPECT_EQ(LockCalls[1].Action, UnlockAction);
}

TEST_F(SharedFileTest, SingleNodeCountsDepthWithoutDosCalls) {
    Open(WriteSharedFile("USER.SL2", 100, 12, 1));
    // UseMultiNode is not switched on here, so locking only moves the counter.
    EXPECT_TRUE(LockShared(shared_));
    EXPECT_EQ(shared_.LockDepth, 1);
    UnlockShared(shared_);
    EXPECT_EQ(shared_.LockDepth, 0);
    EXPECT_TRUE(LockCalls.empty());
}

TEST_F(SharedFileTest, CloseReleasesEveryLevelWithOneUnlock) {
    UseMultiNode(true);
    Open(WriteSharedFile("USER.SL2", 100, 12, 1));
    for (int i = 0; i < 3; ++i) {
        LockShared(shared_);
    }
    EXPECT_EQ(shared_.LockDepth, 3);
    LockCalls.clear();
    CloseShared(shared_);
    EXPECT_FALSE(shared_.IsOpen);
    EXPECT_FALSE(shared_.File.IsOpen);
    EXPECT_EQ(shared_.LockDepth, 0);
    EXPECT_EQ(LockCalls.size(), 1u);
    EXPECT_EQ(Unlocks(), 1u);
    // A second close finds the file closed and must not unlock again.
    CloseShared(shared_);
    EXPECT_EQ(LockCalls.size(), 1u);
}

TEST_F(SharedFileTest, FailingUnlockIsReportedAndTheProgramGoesOn) {
    UseMultiNode(true);
    std::string path = WriteSharedFile("USER.SL2", 100, 12, 1);
    Open(path);
    ASSERT_TRUE(LockShared(shared_));
    LockCalls.clear();
    LockReachesHost = false;
    // Set only after the lock is held, or the lock itself would be refused. The first attempt gets
    // error 33 and the later ones 5; the error reported is the last one.
    LockFaults.Answers = {ErrLockViolation, ErrAccessDenied};
    UnlockShared(shared_);
    EXPECT_EQ(shared_.LockDepth, 0);
    EXPECT_EQ(LockCalls.size(), 46u);
    EXPECT_EQ(CountRetryWaits(LockFaults), 46);
    EXPECT_THAT(ScreenLines(), ElementsAre("UNLOCK Error 5 on file " + path));
    // The depth fell to 0 although the unlock failed, so this call does not start another 46
    // attempts.
    UnlockShared(shared_);
    EXPECT_EQ(LockCalls.size(), 46u);
}

TEST_F(SharedFileTest, StopDuringTheLockedHeaderReadIsAReadFailure) {
    UseMultiNode(true);
    // Three bytes cannot fill the 12-byte header. The program ends after two read attempts with
    // the lock still held, hence one lock call and no unlock.
    std::string path = WriteBytes("USER.SL2", {0, 0, 100});
    AssignFile(shared_.File, path);
    EXPECT_EXIT(OpenShared(shared_), ExitedWithCode(2),
                HasSubstr("[screen=READ Error 100 on file " + path + "| locks=1 reads=2 "));
}

} // namespace
