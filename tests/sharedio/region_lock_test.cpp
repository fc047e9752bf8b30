#include "tests/sharedio/sharedio_fixture.h"

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

class RegionLockTest : public SharedIOTest {
  protected:
    void SetUp() override {
        SharedIOTest::SetUp();
        LockReachesHost = false;
        UseMultiNode(true);
    }
};

TEST_F(RegionLockTest, InitTakesVersionFromAlAndAhAndClearsMultiNode) {
    UseDosVersion(6, 22);
    UseMultiNode(true);
    InitSharedIO();
    EXPECT_EQ(DosVersion.Major, 6);
    EXPECT_EQ(DosVersion.Minor, 22);
    EXPECT_FALSE(MultiNode);
}

TEST_F(RegionLockTest, SingleNodeMakesNoCallWhateverTheVersion) {
    UseMultiNode(false);
    DosVersion = {2, 11};
    LockFaults.Answers = {ErrInvalidFunction};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
    EXPECT_EQ(LockRegionWithRetries(UnlockAction, 5, 0, 12), ErrNone);
    EXPECT_TRUE(LockCalls.empty());
    EXPECT_EQ(VirtualTicks(), 0u);
}

TEST_F(RegionLockTest, PassesActionHandleAndRegionThrough) {
    DosVersion = {3, 30};
    EXPECT_EQ(LockRegionWithRetries(UnlockAction, 7, 0x12345678, 0x9ABCDEF0), ErrNone);
    ASSERT_EQ(LockCalls.size(), 1u);
    EXPECT_EQ(LockCalls[0].Action, UnlockAction);
    EXPECT_EQ(LockCalls[0].Handle, 7);
    EXPECT_EQ(LockCalls[0].Offset, 0x12345678u);
    EXPECT_EQ(LockCalls[0].Length, 0x9ABCDEF0u);
}

TEST_F(RegionLockTest, VersionsFromThreeThirtyLock) {
    for (DosVersionNumber version :
         {DosVersionNumber{3, 30}, DosVersionNumber{3, 31}, DosVersionNumber{4, 0},
          DosVersionNumber{5, 0}, DosVersionNumber{6, 22}}) {
        DosVersion = version;
        LockCalls.clear();
        EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
        EXPECT_EQ(LockCalls.size(), 1u) << int(version.Major) << "." << int(version.Minor);
    }
}

TEST_F(RegionLockTest, OlderVersionsEndTheProgramBeforeAnyAttempt) {
    const std::string refusal = ExitState(
        "DOS 3.3 or higher is required for running multinode systems.|", 0, 0, 0, "0/0/0");
    for (DosVersionNumber version : {DosVersionNumber{3, 20}, DosVersionNumber{3, 10},
                                     DosVersionNumber{3, 0}, DosVersionNumber{2, 11}}) {
        DosVersion = version;
        EXPECT_EXIT(LockRegionWithRetries(LockAction, 5, 0, 12), ExitedWithCode(2),
                    HasSubstr(refusal))
            << int(version.Major) << "." << int(version.Minor);
    }
}

TEST_F(RegionLockTest, VersionIsTestedOnEveryCall) {
    DosVersion = {3, 30};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
    DosVersion = {3, 20};
    EXPECT_EXIT(LockRegionWithRetries(UnlockAction, 5, 0, 12), ExitedWithCode(2),
                HasSubstr("locks=1 reads=0"));
}

TEST_F(RegionLockTest, HeldRegionCostsFortySixAttemptsAndWaitsSilently) {
    LockFaults.Answers = {ErrLockViolation};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrLockViolation);
    EXPECT_EQ(LockCalls.size(), size_t(LockAttempts));
    EXPECT_EQ(CountRetryWaits(LockFaults), LockAttempts);
    EXPECT_TRUE(ScreenLines().empty());
}

TEST_F(RegionLockTest, SucceedsOnceTheRegionIsFree) {
    LockFaults.Answers = {ErrLockViolation, ErrAccessDenied, ErrLockViolation, ErrNone};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
    EXPECT_EQ(LockCalls.size(), 4u);
    EXPECT_EQ(CountRetryWaits(LockFaults), 3);
}

TEST_F(RegionLockTest, LastAttemptDecidesTheResult) {
    LockFaults.Answers = std::vector<DosError>(LockAttempts - 1, ErrLockViolation);
    LockFaults.Answers.push_back(ErrAccessDenied);
    EXPECT_EQ(LockRegionWithRetries(UnlockAction, 5, 0, 12), ErrAccessDenied);
    EXPECT_EQ(LockCalls.size(), size_t(LockAttempts));
}

struct ShareFailure {
    DosError Error;
    const char* Message;
};

TEST_F(RegionLockTest, SharingFailuresEndTheProgramAtTheirAttemptWithoutAWait) {
    const ShareFailure failures[] = {
        {ErrInvalidFunction, "Share not detected.  Load SHARE.EXE or equivalent."},
        {ErrInvalidHandle, "Invalid file handle"},
        {ErrSharingBufferOverflow, "SHARE buffer overflow"},
    };
    for (const ShareFailure& failure : failures) {
        // Three silent retries of a held region first, then the failure.
        LockFaults.Answers = {ErrLockViolation, ErrLockViolation, ErrLockViolation, failure.Error};
        const std::string report =
            ExitState(std::string("|") + failure.Message + "|", 4, 0, 0, "3/0/0");
        EXPECT_EXIT(LockRegionWithRetries(LockAction, 5, 0, 12), ExitedWithCode(2),
                    HasSubstr(report))
            << failure.Error;
    }
}

TEST_F(RegionLockTest, ShareFailureStartsOnANewLine) {
    WriteText("node 2");
    EXPECT_EXIT(ReportShareError(ErrInvalidHandle), ExitedWithCode(2),
                HasSubstr("[screen=node 2|Invalid file handle| "));
}

TEST_F(RegionLockTest, OtherErrorsAreNotReported) {
    for (DosError error : {ErrNone, ErrFileNotFound, ErrAccessDenied, ErrLockViolation,
                           ErrShortRead, DosError(0x0106), DosError(0x2401)}) {
        ReportShareError(error);
    }
    EXPECT_TRUE(ScreenLines().empty());
}

} // namespace
