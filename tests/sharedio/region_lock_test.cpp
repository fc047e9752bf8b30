/*
 * Tests locking and unlocking of file regions with retries, and the messages that end the program
 * when sharing does not work. LockRegionWithRetries does nothing on a single node; on several it
 * checks the DOS version, then tries until it succeeds, meets a fatal error or has made 46
 * attempts. LockFaults scripts the answers and LockCalls records what was asked. The first tests
 * wait on virtual ticks, while the KernelLockWaitTest cases use the host's clock and a scripted
 * wait between attempts. Tests that expect the program to end run the call in a child process and
 * read its final state.
 */
#include "tests/sharedio/sharedio_fixture.h"

#include <algorithm>
#include <ctime>

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

class RegionLockTest : public SharedIOTest {
  protected:
    void SetUp() override {
        SharedIOTest::SetUp();
        // The tests pass handle numbers such as 5 and 7 without opening a file, so the locks must
        // stay scripted.
        LockReachesHost = false;
        UseMultiNode(true);
    }
};

TEST_F(RegionLockTest, InitTakesVersionFromAlAndAhAndClearsMultiNode) {
    UseDosVersion(6, 22);
    // Set to true first, so that the check below proves that InitSharedIO clears it.
    UseMultiNode(true);
    InitSharedIO();
    EXPECT_EQ(RegionLock.DosVersion.Major, 6);
    EXPECT_EQ(RegionLock.DosVersion.Minor, 22);
    EXPECT_FALSE(RegionLock.MultiNode);
}

// Version 2.11 and ErrInvalidFunction would each end the program on a multinode system. That
// neither does shows the MultiNode test comes before both.
TEST_F(RegionLockTest, SingleNodeMakesNoCallWhateverTheVersion) {
    UseMultiNode(false);
    RegionLock.DosVersion = {2, 11};
    LockFaults.Answers = {ErrInvalidFunction};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
    EXPECT_EQ(LockRegionWithRetries(UnlockAction, 5, 0, 12), ErrNone);
    EXPECT_TRUE(LockCalls.empty());
    EXPECT_EQ(VirtualTicks(), 0u);
}

TEST_F(RegionLockTest, PassesActionHandleAndRegionThrough) {
    RegionLock.DosVersion = {3, 30};
    // Both numbers need more than 16 bits and their halves differ, so a cut or swapped half would
    // show. The length also exceeds the largest signed 32-bit value.
    EXPECT_EQ(LockRegionWithRetries(UnlockAction, 7, 0x12345678, 0x9ABCDEF0), ErrNone);
    ASSERT_EQ(LockCalls.size(), 1u);
    EXPECT_EQ(LockCalls[0].Action, UnlockAction);
    EXPECT_EQ(LockCalls[0].Handle, 7);
    EXPECT_EQ(LockCalls[0].Offset, 0x12345678u);
    EXPECT_EQ(LockCalls[0].Length, 0x9ABCDEF0u);
}

// 4.0 and 5.0 have a minor number below 30, so the major number has to be compared first; 3.30 is
// the lowest version accepted.
TEST_F(RegionLockTest, VersionsFromThreeThirtyLock) {
    for (DosVersionNumber version :
         {DosVersionNumber{3, 30}, DosVersionNumber{3, 31}, DosVersionNumber{4, 0},
          DosVersionNumber{5, 0}, DosVersionNumber{6, 22}}) {
        RegionLock.DosVersion = version;
        LockCalls.clear();
        EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
        EXPECT_EQ(LockCalls.size(), 1u) << int(version.Major) << "." << int(version.Minor);
    }
}

TEST_F(RegionLockTest, OlderVersionsEndTheProgramBeforeAnyAttempt) {
    // Zero lock attempts and zero waits show that the version is tested before the first call. The
    // trailing bar marks the end of the screen line.
    const std::string refusal = ExitState(
        "DOS 3.3 or higher is required for running multinode systems.|", 0, 0, 0, "0/0/0");
    for (DosVersionNumber version : {DosVersionNumber{3, 20}, DosVersionNumber{3, 10},
                                     DosVersionNumber{3, 0}, DosVersionNumber{2, 11}}) {
        RegionLock.DosVersion = version;
        EXPECT_EXIT(LockRegionWithRetries(LockAction, 5, 0, 12), ExitedWithCode(2),
                    HasSubstr(refusal))
            << int(version.Major) << "." << int(version.Minor);
    }
}

// The version is read again on each call, for unlocking too. The child inherits the one lock
// already made, so locks=1 means the second call added none.
TEST_F(RegionLockTest, VersionIsTestedOnEveryCall) {
    RegionLock.DosVersion = {3, 30};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
    RegionLock.DosVersion = {3, 20};
    EXPECT_EXIT(LockRegionWithRetries(UnlockAction, 5, 0, 12), ExitedWithCode(2),
                HasSubstr("locks=1 reads=0"));
}

// The wait follows the last attempt as well, so there are 46 waits and not 45. The caller gets the
// error back and the screen stays empty.
TEST_F(RegionLockTest, HeldRegionCostsFortySixAttemptsAndWaitsSilently) {
    LockFaults.Answers = {ErrLockViolation};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrLockViolation);
    EXPECT_EQ(LockCalls.size(), 46u);
    EXPECT_EQ(CountRetryWaits(LockFaults), 46);
    EXPECT_TRUE(ScreenLines().empty());
}

// Access denied is waited out like a lock violation: three refusals cost three waits and the
// fourth attempt succeeds.
TEST_F(RegionLockTest, SucceedsOnceTheRegionIsFree) {
    LockFaults.Answers = {ErrLockViolation, ErrAccessDenied, ErrLockViolation, ErrNone};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
    EXPECT_EQ(LockCalls.size(), 4u);
    EXPECT_EQ(CountRetryWaits(LockFaults), 3);
}

TEST_F(RegionLockTest, LastAttemptDecidesTheResult) {
    // 45 violations fill the attempts before the last. The 46th answers differently, so the result
    // shows which attempt is returned.
    LockFaults.Answers = std::vector<DosError>(45, ErrLockViolation);
    LockFaults.Answers.push_back(ErrAccessDenied);
    EXPECT_EQ(LockRegionWithRetries(UnlockAction, 5, 0, 12), ErrAccessDenied);
    EXPECT_EQ(LockCalls.size(), 46u);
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
        // Four attempts but three waits: the fatal answer ends the program with no wait of its
        // own. The bar in front of the message is the line break written before it.
        const std::string report =
            ExitState(std::string("|") + failure.Message + "|", 4, 0, 0, "3/0/0");
        EXPECT_EXIT(LockRegionWithRetries(LockAction, 5, 0, 12), ExitedWithCode(2),
                    HasSubstr(report))
            << failure.Error;
    }
}

// With text already on the line the message must still begin on the next one, or it would run into
// "node 2".
TEST_F(RegionLockTest, ShareFailureStartsOnANewLine) {
    WriteText("node 2");
    EXPECT_EXIT(ReportShareError(ErrInvalidHandle), ExitedWithCode(2),
                HasSubstr("[screen=node 2|Invalid file handle| "));
}

// With the host's clock a held region is waited for in the system between
// attempts. What that wait answers counts as an attempt's answer: errors 1,
// 6 and 36 end the program there, any other is followed by the delay the
// wait did not make, and a held region still costs 46 attempts in all.
std::vector<DosError> WaitAnswers; // in turn, the last one repeated
size_t WaitsMade = 0;

DosError ScriptedLockWait(int32_t, uint32_t, uint32_t, uint16_t) {
    // The index is clamped to the last entry, which repeats that answer. WaitAnswers must hold at
    // least one entry, because size() - 1 wraps around when it is empty.
    return WaitAnswers[std::min(WaitsMade++, WaitAnswers.size() - 1)];
}

class KernelLockWaitTest : public RegionLockTest {
  protected:
    void SetUp() override {
        RegionLockTest::SetUp();
        UseHostMachine();
        FileCalls.WaitLockRegion = ScriptedLockWait;
        WaitsMade = 0;
        // The lock call itself keeps failing, so a success in these tests can only come from the
        // wait.
        LockFaults.Answers = {ErrLockViolation};
    }
};

TEST_F(KernelLockWaitTest, SharingFailuresOfTheWaitEndTheProgramAtTheirAttempt) {
    // The wait after the 46th attempt is made and judged too: 45 ordinary refusals followed by
    // error 36 still end the program instead of returning a lock violation.
    std::vector<DosError> lastWaitFails(45, ErrLockViolation);
    lastWaitFails.push_back(ErrSharingBufferOverflow);
    const struct {
        std::vector<DosError> Waits;
        const char* Message;
        size_t Attempts;
    } cases[] = {
        {{ErrSharingBufferOverflow}, "SHARE buffer overflow", 1},
        {{ErrInvalidFunction}, "Share not detected.  Load SHARE.EXE or equivalent.", 1},
        {{ErrLockViolation, ErrLockViolation, ErrInvalidHandle}, "Invalid file handle", 3},
        {lastWaitFails, "SHARE buffer overflow", 46},
    };
    for (const auto& c : cases) {
        WaitAnswers = c.Waits;
        EXPECT_EXIT(LockRegionWithRetries(LockAction, 5, 0, 12), ExitedWithCode(2),
                    HasSubstr(std::string("[screen=|") + c.Message +
                              "| locks=" + std::to_string(c.Attempts) + " "))
            << c.Message << " after " << c.Attempts;
    }
}

TEST_F(KernelLockWaitTest, HeldRegionCostsFortySixAttemptsAndOtherErrorsOfTheWaitAreWaitedOut) {
    WaitAnswers = {ErrLockViolation};
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrLockViolation);
    EXPECT_EQ(LockCalls.size(), 46u);
    EXPECT_EQ(WaitsMade, 46u);

    // A failing device twice, then the holder lets go during the third wait.
    LockCalls.clear();
    WaitsMade = 0;
    // An ErrNone from the wait means the region is now locked. The call returns after 3 lock
    // attempts and makes no fourth.
    WaitAnswers = {ErrGeneralFailure, ErrGeneralFailure, ErrNone};
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(LockRegionWithRetries(LockAction, 5, 0, 12), ErrNone);
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_EQ(LockCalls.size(), 3u);
    double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    // Two failed waits of 9 ticks at about 0.0549 s make at least 0.988 s. Only a lower bound is
    // tested, as a busy machine may take longer.
    EXPECT_GE(seconds, 2 * 9 * 0.0549) << "each failed wait is followed by a delay of 9 ticks";
    EXPECT_TRUE(ScreenLines().empty());
}

// 0x0106 has 6 as its low byte and 0x2401 has 36 as its high byte and 1 as its low byte. Neither
// may be taken for those errors, so the full value has to be compared.
TEST_F(RegionLockTest, OtherErrorsAreNotReported) {
    for (DosError error : {ErrNone, ErrFileNotFound, ErrAccessDenied, ErrLockViolation,
                           ErrShortRead, DosError(0x0106), DosError(0x2401)}) {
        ReportShareError(error);
    }
    EXPECT_TRUE(ScreenLines().empty());
}

} // namespace
