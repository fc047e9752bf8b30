/*
 * Checks how user records are found, read and padded, and what becomes of the open user file when
 * a read fails or the program ends. The fixture writes a CONFIG.SL2 that names a data directory
 * and opens it first, because OpenUserFile looks for USER.SL2 there. A test then writes that file,
 * or leaves it out, before opening it. The tests that end the program do so in a child process.
 */
#include "tests/hostdata/host_data_fixture.h"

namespace {

constexpr size_t UserFileSize = 2000;

// Byte i of the user file is i modulo 251, so every read shows where it came from.
Bytes UserFileBytes(uint16_t recordSize, int32_t dataOffset) {
    Bytes bytes(UserFileSize);
    for (size_t at = 0; at < bytes.size(); ++at) {
        // The modulus is not 256 because records of 256 bytes would then all look alike. With 251,
        // position 12 holds 12 and position 268, one record further, holds 17.
        bytes[at] = uint8_t(at % 251);
    }
    PutInt16(bytes, 2, recordSize);
    PutInt32(bytes, 4, dataOffset);
    return bytes;
}

class UserFileTest : public HostDataTest {
  protected:
    void SetUp() override {
        HostDataTest::SetUp();
        Data = MakeDirectory("data");
        WriteConfigFile(Cwd + "/CONFIG.SL2", {.DataDirectory = Data + "\\"});
        ASSERT_TRUE(OpenHostData(HostFileBit(HostConfig)));
    }

    std::string Data;
};

TEST_F(UserFileTest, ReadsRecordsAtTheHeadersPositionsWithinTheBuffer) {
    struct {
        const char* Label;
        uint16_t RecordSize;
        int32_t DataOffset;
        int32_t Record;
        uint16_t BufferSize;
        // DataOffset + (Record - 1) * RecordSize: 12 + 2 * 256 = 524 for record 3, and 300 - 256 =
        // 44 for record 0.
        size_t Position; // of the first byte read
        size_t Moved;    // bytes read; the rest of the buffer is zero
    } const cases[] = {
        {"record 1", 256, 12, 1, 256, 12, 256},
        {"record 3", 256, 12, 3, 256, 524, 256},
        {"record 0 ends at DataOffset", 256, 300, 0, 256, 44, 256},
        {"record larger than the buffer", 300, 12, 2, 256, 312, 256},
        {"record without a whole CityState", 50, 12, 2, 256, 62, 50},
        {"record size 0", 0, 12, 5, 256, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        Bytes file = UserFileBytes(c.RecordSize, c.DataOffset);
        WriteBytes(Data + "/USER.SL2", file);
        ASSERT_TRUE(OpenUserFile());
        EXPECT_EQ(UserFileData.UserFile.RecordSize, c.RecordSize);
        EXPECT_EQ(UserFileData.UserFile.DataOffset, c.DataOffset);

        uint8_t buffer[512];
        std::memset(buffer, 0xEE, sizeof buffer); // leftovers of an earlier caller
        ReadUserRecord(buffer, c.BufferSize, c.Record);

        Bytes expected(c.BufferSize, 0);
        std::copy_n(file.begin() + std::ptrdiff_t(c.Position), c.Moved, expected.begin());
        EXPECT_EQ(Bytes(buffer, buffer + c.BufferSize), expected);
        EXPECT_TRUE(std::all_of(buffer + c.BufferSize, std::end(buffer), [](uint8_t b) {
            return b == 0xEE;
        })) << "written past the buffer";
        CloseUserFile();
    }
    // The expected vector takes its length from OpenModes, so this checks the mode of each opening
    // but not how many there were.
    EXPECT_EQ(OpenModes, std::vector<uint8_t>(OpenModes.size(), 0x42));
}

TEST_F(UserFileTest, RecordBeyondTheEndStopsWithReadReportAndClosesUserFile) {
    WriteBytes(Data + "/USER.SL2", UserFileBytes(256, 12));
    ASSERT_TRUE(OpenUserFile());
    uint8_t buffer[256];

    // Record 8 starts at 12 + 7 * 256 = 1804 and would end at 2060, past the 2000 bytes of the
    // file. Record 7 is the last whole one.
    EXPECT_EXIT(ReadUserRecord(buffer, sizeof buffer, 8), testing::ExitedWithCode(2),
                "screen: READ Error 100 on file .*/data.USER\\.SL2\n"
                "opens=[0-9]+ config=1 nodes=0 chat=0 user=0");
}

TEST_F(UserFileTest, MissingUserFileIsNotOpened) {
    EXPECT_FALSE(OpenUserFile());
    EXPECT_FALSE(UserFileData.UserFile.IsOpen);
    EXPECT_EQ(ScreenRowText(1), std::string(ScreenColumns, ' '));
}

TEST_F(UserFileTest, EndOfProgramClosesTheUserFileAndGoesOnWithTheChain) {
    WriteBytes(Data + "/USER.SL2", UserFileBytes(256, 12));
    ASSERT_TRUE(OpenUserFile());

    EXPECT_EXIT(Halt(0), testing::ExitedWithCode(0), "user=0");
}

} // namespace
