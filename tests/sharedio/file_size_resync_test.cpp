// The size resynchronisation on a machine whose handles keep the size they
// knew (as DOS handles do): a model over the host files in which each handle
// sees the file only up to the size it has learned (at open, or by its own
// writes), and which logs every call of the resynchronisation.
#include "tests/sharedio/sharedio_fixture.h"

#include <map>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

// Position is kept here as well as in the host because StaleRead has to know how many bytes lie
// between it and KnownSize.
struct HandleView {
    int32_t KnownSize = 0;
    int32_t Position = 0;
};

std::map<int32_t, HandleView> Views;
std::vector<std::string> Events;
// It stays -1 until SetUp has opened the file, and StaleOpen uses that to tell the first open,
// which it neither logs nor refuses, from later ones.
int32_t FirstHandle = -1; // the handle of the file under test, "F"; others are "G"
bool RefuseSecondOpen = false;

std::string HandleName(int32_t handle) {
    return handle == FirstHandle ? "F" : "G";
}

void Log(const std::string& event) {
    Events.push_back(event);
}

// Opens through the host and notes the size the file has at that moment. A second handle opened
// after an append therefore knows the new size, while the first keeps its old one.
DosError StaleOpen(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    if (RefuseSecondOpen && FirstHandle != -1) {
        Log("open refused");
        return ErrAccessDenied;
    }
    DosError error = HostFileCalls.Open(file, recordUnit, mode);
    if (error == ErrNone) {
        int32_t size = 0;
        HostFileCalls.Size(file, size);
        Views[file.Handle] = {size, 0};
        if (FirstHandle != -1) {
            Log("open G");
        }
    }
    return error;
}

// The handle is used for the log and the view before the host closes the file, so neither depends
// on what closing does to file.Handle.
DosError StaleClose(DosFile& file) {
    Log("close " + HandleName(file.Handle));
    Views.erase(file.Handle);
    return HostFileCalls.Close(file);
}

DosError StaleSeek(DosFile& file, int32_t position) {
    Views[file.Handle].Position = position;
    return HostFileCalls.Seek(file, position);
}

// Answers from the view and not from the host, so growth by another node stays hidden from this
// handle.
DosError StaleSize(DosFile& file, int32_t& size) {
    size = Views[file.Handle].KnownSize;
    return ErrNone;
}

DosError StaleRead(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    HandleView& view = Views[file.Handle];
    Log("read " + HandleName(file.Handle) + " " + std::to_string(view.Position) + " " +
        std::to_string(count));
    // The count is clipped to what the handle knows. With KnownSize 112, a read of 100 at 112
    // gives 0; a read of 12 at 150100 gives a negative difference, which max raises to 0.
    int32_t visible = std::max(0, std::min<int32_t>(count, view.KnownSize - view.Position));
    DosError error = HostFileCalls.Read(file, buffer, uint16_t(visible), moved);
    view.Position += visible;
    // An error of the host goes first. Otherwise a clipped read becomes ErrShortRead, although the
    // host moved the clipped count without complaint.
    return error != ErrNone || visible == count ? error : ErrShortRead;
}

DosError StaleWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    HandleView& view = Views[file.Handle];
    Log("write " + HandleName(file.Handle) + " " + std::to_string(view.Position) + " " +
        std::to_string(count));
    WriteFaults.Take(); // counted only
    DosError error = HostFileCalls.Write(file, buffer, count, moved);
    view.Position += count;
    // This is how a handle learns a larger size: writing 100 bytes at 112 raises KnownSize from
    // 112 to 212. A write inside the known part leaves it as it was.
    view.KnownSize = std::max(view.KnownSize, view.Position);
    return error;
}

// Logs before LoggedLock answers, so refused attempts appear in Events too.
DosError ModelLock(int32_t handle, uint8_t action, uint32_t offset, uint32_t length) {
    Log(std::string(action == LockAction ? "lock " : "unlock ") + HandleName(handle) + " " +
        std::to_string(offset) + " " + std::to_string(length));
    return LoggedLock(handle, action, offset, length);
}

DosError RefuseAllocation(void*&, uint32_t) {
    return ErrNoMemory;
}

class StaleSizeTest : public SharedIOTest {
  protected:
    void SetUp() override {
        SharedIOTest::SetUp();
        Views.clear();
        Events.clear();
        FirstHandle = -1;
        RefuseSecondOpen = false;
        HandlesHoldStaleSize = true;
        LockReachesHost = false;
        // The model has to be in place before OpenedFile below, since StaleOpen creates the view
        // that the other calls look up.
        FileCalls.Open = StaleOpen;
        FileCalls.Close = StaleClose;
        FileCalls.Seek = StaleSeek;
        FileCalls.Size = StaleSize;
        FileCalls.Read = StaleRead;
        FileCalls.Write = StaleWrite;
        FileCalls.LockRegion = ModelLock;

        path_ = WriteSharedFile("USER.SL2", 100, 12, 1); // 112 bytes
        file_ = OpenedFile(path_);
        // From here on another open is logged as "open G" and can be refused.
        FirstHandle = file_.Handle;
    }
    void TearDown() override {
        CloseFile(file_);
        SharedIOTest::TearDown();
    }

    // Another node appends `count` bytes (byte i of the file holds i mod 251).
    std::vector<uint8_t> Append(size_t count) {
        std::vector<uint8_t> bytes = ReadBytes("USER.SL2");
        for (size_t i = 0; i < count; ++i) {
            // The size before the push is the index of the new byte, so the pattern runs on from
            // the old end: byte 112 holds 112, byte 251 holds 0.
            bytes.push_back(uint8_t(bytes.size() % 251));
        }
        WriteBytes("USER.SL2", bytes);
        return bytes;
    }

    std::string path_;
    DosFile file_;
};

// With the locks real as well as scripted: the tail lock taken through the
// second handle does not refuse the write-back through the first, as both
// are this process's.
class TailCopyTest : public StaleSizeTest, public ::testing::WithParamInterface<bool> {};

// The first read finds nothing beyond the known 112 bytes. The resynchronisation then reads the
// tail through G, which knows 212 bytes, and writes the same bytes through F. That write teaches F
// the new size, so the repeated read succeeds. The lock spans the copy, to keep other nodes from
// changing the tail between its read and its write.
TEST_P(TailCopyTest, AppendedRecordIsCopiedThroughTheTailLockAndThenRead) {
    LockReachesHost = GetParam();
    std::vector<uint8_t> expected = Append(100);
    uint8_t record[100];
    ReadAt(file_, record, 112, 100);

    EXPECT_THAT(record, ElementsAreArray(expected.data() + 112, 100));
    EXPECT_THAT(Events,
                ElementsAre("read F 112 100", "open G", "lock G 112 100", "read G 112 100",
                            "write F 112 100", "unlock G 112 100", "close G", "read F 112 100"));
    EXPECT_EQ(ReadBytes("USER.SL2"), expected);
    EXPECT_EQ(Views[file_.Handle].KnownSize, 212);
    EXPECT_EQ(WriteFaults.Calls(), 1u);
    EXPECT_TRUE(ScreenLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Locks, TailCopyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Real" : "Scripted";
                         });

// A transfer count has 16 bits, so the tail of 150000 bytes goes in blocks of 65535, 65535 and
// 18930, at 112, 65647 and 131182. A single lock covers the whole tail.
TEST_F(StaleSizeTest, TailBeyondSixteenBitsIsCopiedInBlocks) {
    std::vector<uint8_t> expected = Append(150000);
    uint8_t bytes[12];
    ReadAt(file_, bytes, 150100, 12);

    EXPECT_THAT(bytes, ElementsAreArray(expected.data() + 150100, 12));
    EXPECT_EQ(ReadBytes("USER.SL2"), expected);
    EXPECT_EQ(Views[file_.Handle].KnownSize, 150112);
    EXPECT_THAT(Events,
                ElementsAre("read F 150100 12", "open G", "lock G 112 150000", "read G 112 65535",
                            "write F 112 65535", "read G 65647 65535", "write F 65647 65535",
                            "read G 131182 18930", "write F 131182 18930", "unlock G 112 150000",
                            "close G", "read F 150100 12"));
}

struct NothingToLearn {
    const char* Case;
    size_t Appended;
    bool RefuseOpen;
    std::vector<DosError> LockAnswers;
    // Lock attempts expected in the report: a tail held for good costs 46, an error that is not
    // retried costs 1, and without a larger size or a second handle no lock is tried.
    size_t Locks;
};

TEST_F(StaleSizeTest, WithoutANewTailTheRetriedReadIsReported) {
    const NothingToLearn cases[] = {
        {"no larger size", 0, false, {}, 0},
        {"second handle refused", 100, true, {}, 0},
        {"tail held by another node", 100, false, {ErrLockViolation}, 46u},
        {"tail cannot be locked", 100, false, {ErrInvalidFunction}, 1},
    };
    for (const NothingToLearn& c : cases) {
        // Puts the file back to 112 bytes, the size file_ still knows, before the case adds its
        // own tail.
        WriteSharedFile("USER.SL2", 100, 12, 1);
        Append(c.Appended);
        RefuseSecondOpen = c.RefuseOpen;
        LockFaults = {};
        LockFaults.Answers = c.LockAnswers;
        uint8_t record[100];
        // StaleRead does not count in ReadFaults, hence reads=0. StaleWrite does count, so
        // writes=0 shows that nothing was copied back.
        const std::string report = "[screen=READ Error 100 on file " + path_ +
                                   "| locks=" + std::to_string(c.Locks) + " reads=0 writes=0 ";
        EXPECT_EXIT(ReadAt(file_, record, 112, 100), ExitedWithCode(2), HasSubstr(report))
            << c.Case;
    }
}

// The exit status is the memory error itself, not the 2 of a reported file error.
TEST_F(StaleSizeTest, BlockThatCannotBeAllocatedIsARunTimeError) {
    Append(100);
    FileCalls.Allocate = RefuseAllocation;
    uint8_t record[100];
    EXPECT_EXIT(ReadAt(file_, record, 112, 100), ExitedWithCode(ErrNoMemory), "");
}

// The file has grown, yet with the flag off the call must return without opening a second handle,
// locking or copying.
TEST_F(StaleSizeTest, HostHandlesNeedNoResync) {
    HandlesHoldStaleSize = false;
    Append(100);
    ResyncFileSize(file_);
    EXPECT_TRUE(Events.empty());
}

} // namespace
