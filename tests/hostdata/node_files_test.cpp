/*
 * Checks what OpenHostData does after loading the config record: it opens NODES.SL2 and CHAT.SL2,
 * grows them with zero records up to record NodeCount, and reads the node's own record. The tests
 * lay out files of chosen sizes, open them, and compare the bytes on disk with those from before,
 * as existing records must survive. The config record supplies both the directories and NodeCount,
 * so it has to be written before each open. Failures that real files don't give easily come from
 * functions put into FileCalls, which the fixture restores afterwards.
 */
#include "platform/files/host_files.h"
#include "tests/hostdata/host_data_fixture.h"

#include <cerrno>
#include <utility>

namespace {

constexpr HostFileSet ConfigAndNodes = HostFileBit(HostConfig) | HostFileBit(HostNodes);
constexpr HostFileSet ConfigAndChat = HostFileBit(HostConfig) | HostFileBit(HostChat);

// Record k of a pattern file is filled with k + 1, so moved or rewritten
// records show.
Bytes PatternFile(size_t size) {
    Bytes bytes(size);
    for (size_t at = 0; at < size; ++at) {
        // The byte wraps: record 255 is filled with 0 and looks like a grown one. The growth cases
        // stay far below that, with 11 as their highest value.
        bytes[at] = uint8_t(at / NodeRecordSize + 1);
    }
    return bytes;
}

// Name and position of each seek in order of the calls. Only the file name is kept, since the
// temporary directory is not known beforehand.
std::vector<std::pair<std::string, int32_t>> Seeks;

// HostPath comes first because the DOS name may hold backslashes, which the host's path functions
// would not split. The entry is made before the real seek, so a failing one is logged too.
DosError LoggingSeek(DosFile& file, int32_t position) {
    Seeks.emplace_back(std::filesystem::path(HostPath(file.Name)).filename().string(), position);
    return HostFileCalls.Seek(file, position);
}

class NodeFilesTest : public HostDataTest {
  protected:
    // The base class comes first: it creates ROOT, which MakeDirectory needs, and resets
    // FileCalls, which would drop the logging seek.
    void SetUp() override {
        HostDataTest::SetUp();
        Data = MakeDirectory("data");
        Seeks.clear();
        FileCalls.Seek = LoggingSeek;
    }

    // Overrides any DataDirectory passed in; tests that need another one call WriteConfigFile
    // themselves. The stored text is a plain prefix of the file names, so it must bring its own
    // separator.
    void WriteConfig(ConfigFields fields) {
        fields.DataDirectory = Data + "\\";
        WriteConfigFile(Cwd + "/CONFIG.SL2", fields);
    }

    std::string Data;
};

// Records run from 0 to NodeCount, so 4 nodes need 5 * 128 = 640 bytes and a NodeCount of 0 still
// needs 128. With -1 no record is needed, and the file stays as it is.
TEST_F(NodeFilesTest, GrowsNodesFileWithZeroRecordsFromTheCountFound) {
    struct {
        const char* Label;
        size_t Size;
        int16_t Nodes;
        int16_t Node;
        size_t GrownSize;
    } const cases[] = {
        {"empty", 0, 4, 2, 640},
        {"3 records and 50 bytes", 3 * 128 + 50, 4, 2, 640}, // record 3 over the 50 bytes
        {"NodeCount records", 4 * 128, 4, 1, 640},
        {"NodeCount + 1 records", 5 * 128, 4, 4, 640},
        {"longer", 10 * 128 + 7, 4, 3, 10 * 128 + 7},
        {"NodeCount 0, empty", 0, 0, 0, 128},
        {"negative NodeCount", 128, -1, 0, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        Bytes before = PatternFile(c.Size);
        WriteBytes(Data + "/NODES.SL2", before);
        WriteConfig({.Node = c.Node, .Nodes = c.Nodes});
        InitHostData();

        ASSERT_TRUE(OpenHostData(ConfigAndNodes));
        Bytes after = ReadBytes(Data + "/NODES.SL2");
        ASSERT_EQ(after.size(), c.GrownSize);
        // Only whole records count as found: 434 bytes hold 3, so 384 bytes are kept and records 3
        // and 4 are written as zeros, the first of them over the 50 odd bytes.
        size_t kept = std::min(c.Size / NodeRecordSize * NodeRecordSize, c.GrownSize);
        if (c.GrownSize == c.Size) {
            kept = c.Size; // nothing written, nothing cut
        }
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + kept, before.begin()));
        EXPECT_TRUE(
            std::all_of(after.begin() + kept, after.end(), [](uint8_t b) { return b == 0; }));
        // A node's number is its record's index, with no shift by one: node 3 of the "longer" case
        // is read at 384, where the pattern byte is 4.
        size_t start = size_t(c.Node) * NodeRecordSize;
        EXPECT_TRUE(std::equal(NodeFiles.NodeRecord, NodeFiles.NodeRecord + NodeRecordSize,
                               after.begin() + start));
        EXPECT_TRUE(HostData.HostFileOpen[HostNodes]);
        CloseHostData();
    }
}

// Both positions exceed a signed 16-bit number: 300 * 128 is 38400 and 100 * 512 is 51200. Each
// file is one record short, so exactly one record is written to each.
TEST_F(NodeFilesTest, RecordPositionsAreThirtyTwoBits) {
    WriteBytes(Data + "/NODES.SL2", PatternFile(300 * 128));
    WriteBytes(Data + "/CHAT.SL2", Bytes(100 * 512, 0x55));
    WriteConfig({.Node = 300, .Nodes = 300});
    ASSERT_TRUE(OpenHostData(ConfigAndNodes));
    WriteConfig({.Node = 1, .Nodes = 100});
    // CONFIG.SL2 is still open from the first call, so its bit is left out; the record is read
    // again all the same and brings the new NodeCount of 100.
    ASSERT_TRUE(OpenHostData(HostFileBit(HostChat)));

    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"CONFIG.SL2", 0},    {"NODES.SL2", 38400}, // node 300 written
        {"NODES.SL2", 38400},                       // and read
        {"CONFIG.SL2", 0},    {"CHAT.SL2", 51200},  // chat record 100 written
    };
    EXPECT_EQ(Seeks, expected);
}

TEST_F(NodeFilesTest, NodesFileFallsBackToTheHomeDirectoryAndIsNeverCreated) {
    // The first three values index the places array below and must keep its order; Nowhere lies
    // past its end and is not used as an index.
    enum Place { InData, InHome, InCwd, Nowhere };
    struct {
        const char* Label;
        bool ConfigInHome; // found through DUZEV, else in the current directory
        Place Nodes;
        bool Opened;
    } const cases[] = {
        {"data directory first", true, InData, true},
        {"home directory from DUZEV", true, InHome, true},
        {"current directory as home", false, InCwd, true},
        {"nowhere", true, Nowhere, false},
    };
    std::string home = MakeDirectory("home");
    setenv("DUZEV", home.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        std::string places[] = {Data, home, Cwd};
        for (const std::string& place : places) {
            // A file left by an earlier case would be found in place of the one under test.
            std::filesystem::remove(place + "/NODES.SL2");
            std::filesystem::remove(place + "/CONFIG.SL2");
        }
        ConfigFields fields{.Node = 0, .Nodes = 1, .DataDirectory = Data + "\\"};
        WriteConfigFile((c.ConfigInHome ? home : Cwd) + "/CONFIG.SL2", fields);
        if (c.Nodes != Nowhere) {
            WriteBytes(places[c.Nodes] + "/NODES.SL2", {});
        }
        InitHostData();

        EXPECT_EQ(OpenHostData(ConfigAndNodes), c.Opened);
        // Looks in all three places, so a file created where none was put would show too. One node
        // needs records 0 and 1, which makes 256 bytes.
        for (int place = InData; place <= InCwd; ++place) {
            bool exists = std::filesystem::exists(places[place] + "/NODES.SL2");
            EXPECT_EQ(exists, place == c.Nodes) << places[place];
            if (place == c.Nodes) {
                EXPECT_EQ(std::filesystem::file_size(places[place] + "/NODES.SL2"), 256u);
            }
        }
        // CONFIG.SL2 had been opened by then; a missing node file closes it again.
        EXPECT_EQ(HostData.HostFileOpen[HostConfig], c.Opened);
        EXPECT_EQ(HostData.HostFileOpen[HostNodes], c.Opened);
        CloseHostData();
    }
    // Read/write, deny none: every node holds the files at the same time.
    EXPECT_EQ(OpenModes, std::vector<uint8_t>(OpenModes.size(), 0x42));
}

TEST_F(NodeFilesTest, NodeWithoutARecordEndsWithTheReadReport) {
    for (int16_t node : {int16_t(3), int16_t(-1)}) {
        SCOPED_TRACE(node);
        // Emptied for each node because the child of a death test works on the same disk, and the
        // file it has grown stays behind.
        WriteBytes(Data + "/NODES.SL2", {});
        WriteConfig({.Node = node, .Nodes = 2});
        // Node 3 lies beyond the three records grown, node -1 before the file.
        EXPECT_EXIT(OpenHostData(ConfigAndNodes), testing::ExitedWithCode(2),
                    node > 0 ? "screen: READ Error 100 on file .*/data.NODES\\.SL2\n"
                             : "screen: READ Error [0-9]+ on file .*/data.NODES\\.SL2\n");
    }
}

// From 32768 records on, the 16-bit count is negative and the growth's
// first record lies before the file: its write fails as DOS's would (no
// write reaches beyond 2 GiB) before any record is touched.
TEST_F(NodeFilesTest, ACountMadeNegativeEndsWithTheWriteReportAndChangesNoRecord) {
    // As signed 16-bit numbers these counts are -32768, -25536 and -1, so the growth would start
    // as far as 4 MiB, or as little as 128 bytes, before the file.
    for (size_t records : {size_t(32768), size_t(40000), size_t(65535)}) {
        SCOPED_TRACE(records);
        WriteBytes(Data + "/NODES.SL2", PatternFile(8 * NodeRecordSize));
        // Only the first 8 records carry the pattern; the extension reads as zeros.
        std::filesystem::resize_file(Data + "/NODES.SL2", records * NodeRecordSize);
        Bytes before = ReadBytes(Data + "/NODES.SL2");
        WriteConfig({.Node = 2, .Nodes = 4});
        EXPECT_EXIT(OpenHostData(ConfigAndNodes), testing::ExitedWithCode(2),
                    "screen: WRITE Error 101 on file .*/data.NODES\\.SL2\n");
        // The child shares the disk with this process, so a record it had changed would show here.
        EXPECT_EQ(ReadBytes(Data + "/NODES.SL2"), before);
    }
}

// An empty chat directory means the data directory. Two nodes need records 0 to 2 of 512 bytes
// each, 1536 in all; a longer file is left alone.
TEST_F(NodeFilesTest, ChatFileIsCreatedWhenMissingAndNeverTruncated) {
    std::string chat = MakeDirectory("chat");
    struct {
        const char* Label;
        std::string ChatDirectory;
        std::string Path; // where CHAT.SL2 lies
        size_t Size;      // -1: missing
        size_t GrownSize;
    } const cases[] = {
        {"missing, in the data directory", "", Data + "/CHAT.SL2", size_t(-1), 3 * 512},
        {"missing, in the chat directory", chat + "/", chat + "/CHAT.SL2", size_t(-1), 3 * 512},
        {"shorter", "", Data + "/CHAT.SL2", 512 + 100, 3 * 512},
        {"longer", chat + "/", chat + "/CHAT.SL2", 5 * 512 + 1, 5 * 512 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        std::filesystem::remove(Data + "/CHAT.SL2");
        std::filesystem::remove(chat + "/CHAT.SL2");
        Bytes before(c.Size == size_t(-1) ? 0 : c.Size, 0x55);
        if (c.Size != size_t(-1)) {
            WriteBytes(c.Path, before);
        }
        WriteConfigFile(
            Cwd + "/CONFIG.SL2",
            {.Nodes = 2, .DataDirectory = Data + "/", .ChatDirectory = c.ChatDirectory});
        InitHostData();

        ASSERT_TRUE(OpenHostData(ConfigAndChat));
        EXPECT_TRUE(HostData.HostFileOpen[HostChat]);
        Bytes after = ReadBytes(c.Path);
        ASSERT_EQ(after.size(), c.GrownSize);
        // The shorter file has 612 bytes, of which one whole record of 512 is kept and the odd 100
        // are overwritten with zeros. Without growth the odd bytes stay as well.
        size_t kept = c.GrownSize == before.size() ? before.size() : before.size() / 512 * 512;
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + kept, before.begin()));
        EXPECT_TRUE(
            std::all_of(after.begin() + kept, after.end(), [](uint8_t b) { return b == 0; }));
        CloseHostData();
    }
}

// The chat directory does not exist, so creating the file fails too. The files opened earlier in
// the same call are closed again, so the caller is not left with part of the set.
TEST_F(NodeFilesTest, ChatFileThatCannotBeCreatedClosesEveryHostFile) {
    WriteBytes(Data + "/NODES.SL2", {});
    WriteConfigFile(Cwd + "/CONFIG.SL2",
                    {.Nodes = 2, .DataDirectory = Data + "/", .ChatDirectory = Root + "/missing/"});

    EXPECT_FALSE(OpenHostData(ConfigAndNodes | HostFileBit(HostChat)));
    EXPECT_FALSE(HostData.HostFileOpen[HostConfig]);
    EXPECT_FALSE(HostData.HostFileOpen[HostNodes]);
    EXPECT_FALSE(HostData.HostFileOpen[HostChat]);
    // The node step had run: the record was loaded and NODES.SL2 grown.
    EXPECT_EQ(HostData.NodeCount, 2);
    EXPECT_EQ(std::filesystem::file_size(Data + "/NODES.SL2"), 384u);
}

// Creating a file empties an existing one, so only a missing file may lead to it; a refused open
// must not. The 519 bytes are also short of the 1536 needed, so any growth would show.
TEST_F(NodeFilesTest, RefusedChatFileIsNeitherCreatedNorTruncated) {
    Bytes chat(512 + 7, 0x55);
    WriteBytes(Data + "/CHAT.SL2", chat);
    WriteConfigFile(Cwd + "/CONFIG.SL2", {.Nodes = 2, .DataDirectory = Data + "/"});
    FileCalls.Open = [](DosFile& file, uint16_t recordUnit, uint8_t mode) -> DosError {
        if (file.Name.ends_with("CHAT.SL2")) {
            return ErrAccessDenied;
        }
        // CONFIG.SL2 has to open normally, or the chat step would not be reached.
        return HostFileCalls.Open(file, recordUnit, mode);
    };

    EXPECT_FALSE(OpenHostData(ConfigAndChat));
    EXPECT_FALSE(HostData.HostFileOpen[HostConfig]);
    EXPECT_FALSE(HostData.HostFileOpen[HostChat]);
    EXPECT_EQ(ReadBytes(Data + "/CHAT.SL2"), chat);
}

// The error itself is the exit code here, where the read and write reports on NODES.SL2 end with
// 2.
TEST_F(NodeFilesTest, FailedSizeQueryEndsWithTheRunTimeErrorReport) {
    WriteBytes(Data + "/NODES.SL2", {});
    WriteConfig({});
    FileCalls.Size = [](DosFile&, int32_t&) -> DosError { return ErrInvalidHandle; };

    EXPECT_EXIT(OpenHostData(ConfigAndNodes), testing::ExitedWithCode(ErrInvalidHandle), "");
}

// The open of a host file that the file system refuses (a lost server)
// answers 31, with the system's reason noted as the host would note it.
std::string UnreachableDirectory;

DosError UnreachableOpen(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    std::string path = HostPath(file.Name);
    // A plain prefix test, so the string can stand for a whole directory or, with the start of a
    // file name added, for a single file in it.
    if (path.starts_with(UnreachableDirectory)) {
        NoteSystemError(ENOTCONN, &path);
        return ErrGeneralFailure;
    }
    return HostFileCalls.Open(file, recordUnit, mode);
}

// A failure of the device is kept over a later "not found", so that the
// recorder can tell a BBS without the file from a file system that failed.
TEST_F(NodeFilesTest, AFailedFileSystemOutweighsALaterNotFound) {
    // In the second case the data directory answers 31 and the search goes on to the home
    // directory, here the current one, which has no NODES.SL2. The "not found" from there must not
    // replace the 31.
    struct {
        const char* Label;
        bool NodesInData;
        bool Unreachable;
        DosError Expected;
    } const cases[] = {
        {"nodes file nowhere", false, false, ErrFileNotFound},
        {"data directory unreachable, nodes file not at home", true, true, ErrGeneralFailure},
        {"all there", true, false, ErrNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        std::filesystem::remove(Data + "/NODES.SL2");
        if (c.NodesInData) {
            WriteBytes(Data + "/NODES.SL2", {});
        }
        WriteConfig({.Node = 0, .Nodes = 1});
        // The other path matches none of the files used, so their opens go through to the real
        // file layer.
        UnreachableDirectory = c.Unreachable ? Data : "/nowhere/at/all";
        FileCalls.Open = UnreachableOpen;
        InitHostData();
        EXPECT_EQ(OpenHostData(ConfigAndNodes), c.Expected == ErrNone);
        EXPECT_EQ(HostData.OpenError, c.Expected);
        if (c.Unreachable) {
            EXPECT_EQ(HostData.OpenFailure,
                      "opening " + Data + "/NODES.SL2: Transport endpoint is not connected");
        }
        CloseHostData();
    }

    // The user file in the same directory.
    WriteConfig({.Node = 0, .Nodes = 1});
    // Now only USER.SL2 is out of reach. NODES.SL2 in the same directory is still there from the
    // last case above, and OpenHostData needs it to succeed.
    UnreachableDirectory = Data + "/USER";
    InitHostData();
    InitUserFile();
    ASSERT_TRUE(OpenHostData(ConfigAndNodes));
    // The user file reports its failure through the same HostData fields. A successful
    // OpenHostData leaves ErrNone there, so the 31 can only come from this open.
    EXPECT_FALSE(OpenUserFile());
    EXPECT_EQ(HostData.OpenError, ErrGeneralFailure);
    EXPECT_EQ(HostData.OpenFailure,
              "opening " + Data + "/USER.SL2: Transport endpoint is not connected");
}

} // namespace
