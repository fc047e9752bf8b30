/*
 * Tests reads and writes at an absolute position, on a file of 312 bytes in which byte i holds i
 * mod 251. A test scripts answers in ReadFaults or WriteFaults, calls ReadAt or WriteAt, and
 * checks attempts, waits, bytes and screen. A failed transfer ends the program, so such calls run
 * inside EXPECT_EXIT and are judged by the state text printed at exit. They run in a child process
 * whose changes to counters and scripts do not reach the parent, so loops reset the scripts
 * themselves.
 */
#include "tests/sharedio/sharedio_fixture.h"

#include <cstdint>
#include <numeric>

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

class PositionedIOTest : public SharedIOTest {
  protected:
    void SetUp() override {
        SharedIOTest::SetUp();
        // The size follows from the arguments as 3 * 100 + 12 = 312.
        path_ = WriteSharedFile("NODES.SL2", 100, 12, 3); // 312 bytes
        file_ = OpenedFile(path_);
    }
    void TearDown() override {
        CloseFile(file_);
        SharedIOTest::TearDown();
    }

    std::string path_;
    DosFile file_;
};

TEST_F(PositionedIOTest, ReadsAndWritesExactlyTheBytesAtThePosition) {
    uint8_t buffer[5] = {};
    ReadAt(file_, buffer, 200, 5);
    EXPECT_THAT(buffer, ElementsAre(200, 201, 202, 203, 204));

    const uint8_t record[3] = {0xAA, 0xBB, 0xCC};
    // Bytes 310 to 312 are written, so the file grows from 312 to 313 bytes. Byte 309, just before
    // them, must keep its pattern value 58.
    WriteAt(file_, record, 310, 3); // reaches one byte past the end
    std::vector<uint8_t> bytes = ReadBytes("NODES.SL2");
    ASSERT_EQ(bytes.size(), 313u);
    EXPECT_EQ(bytes[309], 309 % 251);
    EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 310, bytes.end()),
                ElementsAre(0xAA, 0xBB, 0xCC));
    EXPECT_TRUE(ScreenLines().empty());
}

// On DOS a write of zero bytes cuts the file off at the current position. Passed on, the write
// here would leave 100 bytes, so the size check matters as much as the untouched buffer.
TEST_F(PositionedIOTest, CountZeroMovesNothingAndKeepsTheFile) {
    uint8_t buffer[1] = {0x5A};
    ReadAt(file_, buffer, 100, 0);
    WriteAt(file_, buffer, 100, 0);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(ReadBytes("NODES.SL2").size(), 312u);
}

TEST_F(PositionedIOTest, WaitsOutOtherHoldersUntilTheTransferGoesThrough) {
    for (DosError error : {ErrAccessDenied, ErrLockViolation}) {
        // Clears the call count as well as the script, so that both rounds count from zero.
        ReadFaults = {};
        // 29 refusals and then a success make 30 attempts with 29 waits, well inside the 121
        // attempts after which a held file is reported.
        ReadFaults.Answers = std::vector<DosError>(29, error);
        ReadFaults.Answers.push_back(ErrNone);
        uint8_t buffer[2] = {};
        ReadAt(file_, buffer, 20, 2);
        EXPECT_EQ(ReadFaults.Calls(), 30u) << error;
        EXPECT_EQ(CountRetryWaits(ReadFaults), 29) << error;
        EXPECT_THAT(buffer, ElementsAre(20, 21));
    }
    WriteFaults.Answers = {ErrLockViolation, ErrNone};
    const uint8_t record[1] = {7};
    WriteAt(file_, record, 0, 1);
    EXPECT_EQ(WriteFaults.Calls(), 2u);
    EXPECT_EQ(ReadBytes("NODES.SL2")[0], 7);
    EXPECT_TRUE(ScreenLines().empty());
}

// One expected failure. The last entry of Answers repeats, so a single entry describes a lasting
// error. Attempts and Waits are separate because a short read is retried without a wait.
struct TransferFailure {
    const char* Case;
    bool Write;
    std::vector<DosError> Answers;
    const char* Line;
    size_t Attempts;
    int Waits;
};

TEST_F(PositionedIOTest, FailuresAreReportedWithTheirLineAndStatusTwo) {
    // A held file is waited for after its last attempt too, hence 121 of both. A short read gets
    // its retry only on the first attempt: after one refusal and one wait, a short second attempt
    // is reported at once. Other errors end the program at their first attempt.
    const std::vector<TransferFailure> failures = {
        {"read held for good", false, {ErrAccessDenied}, "READ Error 5", 121, 121},
        {"read locked for good", false, {ErrLockViolation}, "READ Error 33", 121, 121},
        {"write locked for good", true, {ErrLockViolation}, "WRITE Error 33", 121, 121},
        {"short read twice", false, {ErrShortRead}, "READ Error 100", 2, 0},
        {"short read after a wait",
         false,
         {ErrLockViolation, ErrShortRead},
         "READ Error 100",
         2,
         1},
        {"disk full", true, {ErrShortWrite}, "WRITE Error 101", 1, 0},
        {"bad handle", false, {ErrInvalidHandle}, "READ Error 6", 1, 0},
        {"not open", true, {ErrFileNotOpen}, "WRITE Error 103", 1, 0},
    };
    for (const TransferFailure& failure : failures) {
        uint8_t buffer[4] = {};
        const std::string line = std::string(failure.Line) + " on file " + path_ + "|";
        if (failure.Write) {
            WriteFaults.Answers = failure.Answers;
            // The last argument gives the waits for locks, reads and writes in that order, so a
            // wait booked under the wrong operation fails the test.
            const std::string state =
                ExitState(line, 0, 0, failure.Attempts, "0/0/" + std::to_string(failure.Waits));
            EXPECT_EXIT(WriteAt(file_, buffer, 8, 4), ExitedWithCode(2), HasSubstr(state))
                << failure.Case;
        } else {
            ReadFaults.Answers = failure.Answers;
            const std::string state = ExitState(line, 0, failure.Attempts, 0,
                                                "0/" + std::to_string(failure.Waits) + "/0");
            EXPECT_EXIT(ReadAt(file_, buffer, 8, 4), ExitedWithCode(2), HasSubstr(state))
                << failure.Case;
        }
        ReadFaults = {};
        WriteFaults = {};
    }
}

// The retry comes at once, without a wait: another attempt can help after a size
// resynchronisation, not after a delay.
TEST_F(PositionedIOTest, FirstShortReadIsRetriedOnce) {
    ReadFaults.Answers = {ErrShortRead, ErrNone};
    uint8_t buffer[3] = {};
    ReadAt(file_, buffer, 50, 3);
    EXPECT_EQ(ReadFaults.Calls(), 2u);
    EXPECT_EQ(CountRetryWaits(ReadFaults), 0);
    EXPECT_THAT(buffer, ElementsAre(50, 51, 52));
}

// No answer is scripted here. The read wants bytes 308 to 315 but the file ends at 311, so both
// the first attempt and the retry come up short.
TEST_F(PositionedIOTest, ReadBeyondTheEndIsReportedAsShort) {
    uint8_t buffer[8] = {};
    EXPECT_EXIT(ReadAt(file_, buffer, 308, 8), ExitedWithCode(2),
                HasSubstr("[screen=READ Error 100 on file " + path_ + "| locks=0 reads=2 "));
}

// A negative position (a record number that a 16-bit count made negative)
// lies beyond every DOS file: a read there moves nothing (100), a write
// moves nothing either (101), and the file stays as it was.
TEST_F(PositionedIOTest, NegativePositionsFailAndLeaveTheFileAlone) {
    const std::vector<uint8_t> before = ReadBytes("NODES.SL2");
    uint8_t buffer[4] = {};
    // The middle value is -524288. INT32_MIN is the edge case, as its negation does not fit in 32
    // bits.
    for (int32_t position : {-128, -4096 * 128, INT32_MIN}) {
        SCOPED_TRACE(position);
        // The write fails before it counts as an attempt (writes=0), while the read below is tried
        // twice like other short reads.
        EXPECT_EXIT(WriteAt(file_, buffer, position, 4), ExitedWithCode(2),
                    HasSubstr("[screen=WRITE Error 101 on file " + path_ +
                              "| locks=0 reads=0 "
                              "writes=0 "));
        EXPECT_EXIT(ReadAt(file_, buffer, position, 4), ExitedWithCode(2),
                    HasSubstr("[screen=READ Error 100 on file " + path_ + "| locks=0 reads=2 "));
        EXPECT_EQ(ReadBytes("NODES.SL2"), before);
    }
}

// Lock and unlock errors are reported and the call returns; read and write errors end the program
// with status 2. The text already on the line shows that the report continues it and starts no new
// one. 65535 must be printed unsigned.
TEST_F(PositionedIOTest, ReportLineForEveryOperation) {
    const std::pair<FileOp, const char*> words[] = {{FileOpLock, "LOCK"},
                                                    {FileOpUnlock, "UNLOCK"},
                                                    {FileOpRead, "READ"},
                                                    {FileOpWrite, "WRITE"}};
    for (const auto& [op, word] : words) {
        // Starts an empty screen for each operation, since the whole screen is compared with one
        // line.
        InitConsole(-1, -1);
        WriteText("> ");
        const std::string line = std::string("> ") + word + " Error 65535 on file " + path_ + "|";
        if (op == FileOpLock || op == FileOpUnlock) {
            ReportFileError(file_, op, 65535);
            EXPECT_EQ(JoinedScreen(), line);
        } else {
            EXPECT_EXIT(ReportFileError(file_, op, 65535), ExitedWithCode(2),
                        HasSubstr("[screen=" + line + " "));
        }
    }
}

TEST_F(PositionedIOTest, FileNameIsTheAssignedNameUpTo255Characters) {
    DosFile file;
    AssignFile(file, "C:\\BBS\\USER.SL2");
    EXPECT_EQ(FileNameOf(file), "C:\\BBS\\USER.SL2");
    // Sets the name directly, so the limit is tested in FileNameOf itself: of 300 characters, 255
    // come back.
    file.Name = std::string(300, 'N');
    EXPECT_EQ(FileNameOf(file), std::string(255, 'N'));
}

} // namespace
