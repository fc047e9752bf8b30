/*
 * Runs OpenHostData against real CONFIG.SL2 files in a temporary directory and checks where the
 * file is looked for, which records are refused and which settings are taken over. A typical case
 * writes a record, sets DUZEV, opens, compares HostData and the settings of other modules, and
 * closes again. The home directory outlives CloseHostData, so cases that need a fresh search call
 * InitHostData first. Cases in which the program stops run as death tests: the child's exit code
 * is checked, and its last words on standard error show what was still open.
 */
#include "tests/hostdata/host_data_fixture.h"

#include "tasking/delay.h"

namespace {

constexpr HostFileSet ConfigOnly = HostFileBit(HostConfig);

// What lies under the name CONFIG.SL2 in the current directory. Directory is there because a
// matching name alone must not count as a find.
enum class Entry { None, File, Directory };

struct SearchCase {
    const char* Label;
    Entry InCwd;
    bool InHome;
    const char* Duzev; // "{home}" stands for ROOT/home; nullptr: unset
    bool Found;
    const char* Home; // HomeDirectory afterwards, "{home}" as above
    int16_t Node;     // 7: the copy in the current directory, 8: the one in home
};

// Replaces every "{home}" in a copy of the text; a text without one, such as "D:", comes back
// unchanged. Each search starts again at the front, so a home path that itself contained "{home}"
// would keep the loop running.
std::string Expand(std::string text, const std::string& home) {
    for (size_t at; (at = text.find("{home}")) != std::string::npos;) {
        text.replace(at, 6, home);
    }
    return text;
}

class HostConfigTest : public HostDataTest {};

// A find in the current directory leaves HomeDirectory empty even with DUZEV set, while a search
// that goes on to DUZEV's directory fills it even when nothing is found there ("in neither").
TEST_F(HostConfigTest, FindsConfigInCurrentDirectoryElseInDuzevsDirectory) {
    const SearchCase cases[] = {
        {"current directory first", Entry::File, true, "{home}", true, "", 7},
        {"DUZEV's directory", Entry::None, true, "{home}", true, "{home}\\", 8},
        {"DUZEV with backslash", Entry::None, true, "{home}\\", true, "{home}\\", 8},
        {"DUZEV with drive", Entry::None, true, "D:{home}", true, "D:{home}\\", 8},
        // "D:" names the current directory of the drive: no backslash added.
        {"drive alone", Entry::None, true, "D:", false, "D:", 0},
        {"DUZEV unset", Entry::None, true, nullptr, false, "", 0},
        {"DUZEV empty", Entry::None, true, "", false, "", 0},
        {"in neither", Entry::None, false, "{home}", false, "{home}\\", 0},
        {"directory named CONFIG.SL2", Entry::Directory, false, nullptr, false, "", 0},
    };
    std::string home = MakeDirectory("home");
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // remove_all takes a file, a directory or nothing alike. Without it the first case's copy
        // with node 7 would satisfy the later searches.
        std::filesystem::remove_all(Cwd + "/CONFIG.SL2");
        std::filesystem::remove(home + "/CONFIG.SL2");
        if (c.InCwd == Entry::File) {
            WriteConfigFile(Cwd + "/CONFIG.SL2", {.Node = 7});
        } else if (c.InCwd == Entry::Directory) {
            std::filesystem::create_directory(Cwd + "/CONFIG.SL2");
        }
        if (c.InHome) {
            WriteConfigFile(home + "/CONFIG.SL2", {.Node = 8});
        }
        if (c.Duzev != nullptr) {
            setenv("DUZEV", Expand(c.Duzev, home).c_str(), 1);
        } else {
            unsetenv("DUZEV");
        }
        // Forgets the previous case's home directory: "DUZEV unset" follows "drive alone" and
        // expects "", not "D:".
        InitHostData();
        // Neither copy holds node 0, so a 0 afterwards shows that no record was loaded.
        HostData.NodeNumber = 0;

        EXPECT_EQ(OpenHostData(ConfigOnly), c.Found);
        EXPECT_EQ(HostData.HostFileOpen[HostConfig], c.Found);
        EXPECT_EQ(HostData.HomeDirectory, Expand(c.Home, home));
        EXPECT_EQ(HostData.NodeNumber, c.Node);
        CloseHostData();
    }
    // Read-only and archive: never hidden or system files, nor directories.
    ASSERT_FALSE(SearchMasks.empty());
    // The expected list takes its length from the recorded one and would match an empty list too,
    // hence the assertion before it.
    EXPECT_EQ(SearchMasks, std::vector<uint8_t>(SearchMasks.size(), 0x21));
}

// The names fill up what ROOT leaves: with a ROOT of 20 characters, 20 + 1 + 39 makes 60. ROOT may
// have at most 57 characters, or no name is left and the unsigned subtraction soon wraps.
TEST_F(HostConfigTest, UsesTheFirstSixtyCharactersOfDuzev) {
    // Directories whose paths are 60 and 59 characters long.
    std::string sixty = MakeDirectory(std::string(60 - Root.size() - 1, 'L'));
    std::string fiftyNine = MakeDirectory(std::string(59 - Root.size() - 1, 'M'));
    ASSERT_EQ(sixty.size(), 60u);
    // In the first case the cut leaves no separator at the end, so one is added and HomeDirectory
    // has 61 characters. In the second the cut keeps the backslash as the 60th character, and no
    // other is added.
    struct {
        std::string Duzev;
        std::string Home;
    } const cases[] = {
        {sixty + "/beyond/the/cut", sixty + "\\"},
        {fiftyNine + "\\beyond", fiftyNine + "\\"}, // the 60th character is a backslash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Duzev);
        // The closing backslash is dropped because the host's file system would take it as part of
        // a name.
        WriteConfigFile(c.Home.substr(0, c.Home.size() - 1) + "/CONFIG.SL2", {});
        setenv("DUZEV", c.Duzev.c_str(), 1);
        InitHostData();

        EXPECT_TRUE(OpenHostData(ConfigOnly));
        EXPECT_EQ(HostData.HomeDirectory, c.Home);
        CloseHostData();
    }
}

// No InitHostData stands between the two opens, on purpose. The second directory holds a valid
// CONFIG.SL2, so reading DUZEV again would make the second open succeed.
TEST_F(HostConfigTest, HomeDirectoryOnceSetIsSearchedWithoutDuzev) {
    std::string first = MakeDirectory("first");
    std::string second = MakeDirectory("second");
    WriteConfigFile(first + "/CONFIG.SL2", {});
    WriteConfigFile(second + "/CONFIG.SL2", {});
    setenv("DUZEV", first.c_str(), 1);
    ASSERT_TRUE(OpenHostData(ConfigOnly));
    CloseHostData();

    std::filesystem::remove(first + "/CONFIG.SL2");
    setenv("DUZEV", second.c_str(), 1);
    EXPECT_FALSE(OpenHostData(ConfigOnly));
    EXPECT_EQ(HostData.HomeDirectory, first + "\\");
}

TEST_F(HostConfigTest, AddBackslashEndsADirectoryWithOneSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"C:", "C:"},
        {"C:\\BBS\\", "C:\\BBS\\"},
        {"C:\\BBS", "C:\\BBS\\"},
        {"/tmp/bbs/", "/tmp/bbs/\\"}, // only ':' and '\' count as an ending
    };
    for (const auto& [given, expected] : cases) {
        std::string directory = given;
        // Changes its argument in place, hence the copy of the constant table entry.
        AddBackslash(directory);
        EXPECT_EQ(directory, expected) << given;
    }
}

TEST_F(HostConfigTest, WrongSizeStopsWithVersionMismatchBeforeAnyOpen) {
    // One byte to either side of the right size, and a size with the same low 16 bits, which a
    // comparison cut to 16 bits would accept.
    for (size_t size : {size_t(ConfigRecordSize - 1), size_t(ConfigRecordSize + 1),
                        size_t(ConfigRecordSize + 65536)}) {
        SCOPED_TRACE(size);
        WriteConfigFile(Cwd + "/CONFIG.SL2", {.Size = size});
        EXPECT_EXIT(OpenHostData(ConfigOnly | HostFileBit(HostNodes)), testing::ExitedWithCode(1),
                    "screen: Version mismatch -- Please run CONFIG program\n"
                    "opens=0 config=0 nodes=0 chat=0 user=0");
    }
}

// Here opens=1, as the version is known only once the record is read, and config=0 shows the file
// closed before the exit. The negative versions need a signed comparison: as unsigned, -200 would
// be 65336 and pass.
TEST_F(HostConfigTest, VersionBelowTwoHundredStopsAndClosesConfig) {
    for (int16_t version : {int16_t(199), int16_t(-200), int16_t(-32768)}) {
        SCOPED_TRACE(version);
        WriteConfigFile(Cwd + "/CONFIG.SL2", {.Version = version});
        EXPECT_EXIT(OpenHostData(ConfigOnly), testing::ExitedWithCode(1),
                    "screen: Version mismatch -- Please run CONFIG program\n"
                    "opens=1 config=0 nodes=0 chat=0 user=0");
    }
    // The accepted limits come after the death tests because opens in this process would add to
    // the count the children report.
    for (int16_t version : {int16_t(200), int16_t(32767)}) {
        WriteConfigFile(Cwd + "/CONFIG.SL2", {.Version = version});
        EXPECT_TRUE(OpenHostData(ConfigOnly)) << version;
        CloseHostData();
    }
}

// More than one node means multi-node: 2 and 32767 do, while 1, 0 and -3 do not. The user record
// 70000 does not fit 16 bits and would arrive as 4464 if cut.
TEST_F(HostConfigTest, TakesTheRecordsSettingsOver) {
    struct {
        int16_t Nodes;
        bool MultiNode;
    } const cases[] = {{0, false}, {1, false}, {2, true}, {-3, false}, {32767, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Nodes);
        WriteConfigFile(Cwd + "/CONFIG.SL2", {.Node = -4,
                                              .Nodes = c.Nodes,
                                              .DataDirectory = "D:\\BBS\\DATA\\",
                                              .ChatDirectory = "CHAT/",
                                              .CurrentUserRecord = 70000,
                                              .TimerMethod = 0xC8});
        // Starts from the opposite setting, so that a value not taken over from the record shows.
        UseMultiNode(!c.MultiNode);
        UseTimerMethod(TimerMethodKind::BiosTimeOfDay);
        InitHostData();

        ASSERT_TRUE(OpenHostData(ConfigOnly));
        EXPECT_EQ(RegionLock.MultiNode, c.MultiNode);
        EXPECT_EQ(HostData.NodeCount, c.Nodes);
        EXPECT_EQ(HostData.NodeNumber, -4);
        EXPECT_EQ(TimerMethod, TimerMethodKind(0xC8));
        EXPECT_EQ(ConfigDataDirectory(), "D:\\BBS\\DATA\\");
        // The directory is kept as stored: unlike DUZEV's, it gets no backslash.
        EXPECT_EQ(ConfigChatDirectory(), "CHAT/");
        EXPECT_EQ(ConfigCurrentUserRecord(), 70000);
        EXPECT_EQ(FileOpenMode, 0x42);
        CloseHostData();
    }
}

TEST_F(HostConfigTest, DataDirectoryWithAnOverlongLengthKeepsItsFortyFiveCharacters) {
    Bytes record(ConfigRecordSize, 0);
    // Any version below 200 would stop the program before the directory could be looked at.
    PutInt16(record, ConfigVersionOffset, 200);
    // The length byte says 49 for a field of 45 characters, and "NEXT" lands in the bytes behind
    // it. Believing the length would return those four as well.
    PutText(record, ConfigDataDirectoryOffset, std::string(ConfigDataDirectoryMax, 'D') + "NEXT");
    WriteBytes(Cwd + "/CONFIG.SL2", record);

    ASSERT_TRUE(OpenHostData(ConfigOnly));
    EXPECT_EQ(ConfigDataDirectory(), std::string(ConfigDataDirectoryMax, 'D'));
}

TEST_F(HostConfigTest, CallWithoutConfigReloadsTheOpenRecord) {
    WriteConfigFile(Cwd + "/CONFIG.SL2", {.Node = 1, .Nodes = 1, .TimerMethod = 0});
    ASSERT_TRUE(OpenHostData(ConfigOnly));
    ASSERT_FALSE(RegionLock.MultiNode);

    // Rewritten in place: the open handle sees the new record.
    WriteConfigFile(Cwd + "/CONFIG.SL2", {.Node = 3, .Nodes = 5, .TimerMethod = 2});
    // With no bit set, nothing is searched or opened; the record is read again through the handle
    // of the first call, as the single open counted below confirms.
    EXPECT_TRUE(OpenHostData(0));
    EXPECT_EQ(HostData.NodeNumber, 3);
    EXPECT_EQ(HostData.NodeCount, 5);
    EXPECT_TRUE(RegionLock.MultiNode);
    EXPECT_EQ(TimerMethod, TimerMethodKind::TickCounter);
    EXPECT_EQ(OpenCalls, 1);
}

TEST_F(HostConfigTest, FailuresOfTheRecordReadEndWithTheRunTimeErrorReport) {
    // Without config and nothing open: the positioning meets "file not open".
    EXPECT_EXIT(OpenHostData(0), testing::ExitedWithCode(ErrFileNotOpen), "");

    WriteConfigFile(Cwd + "/CONFIG.SL2", {});
    // The open still succeeds, so the failure belongs to the read alone. The exit code is the
    // error itself, and the empty pattern leaves the text unchecked.
    FileCalls.Read = [](DosFile&, void*, uint16_t, uint16_t* moved) -> DosError {
        if (moved != nullptr) {
            *moved = 0;
        }
        return ErrShortRead;
    };
    EXPECT_EXIT(OpenHostData(ConfigOnly), testing::ExitedWithCode(ErrShortRead), "");
}

// The file exists and only its open is refused. That is answered with false, where a failed read
// ends the program, and the node file asked for in the same call stays closed.
TEST_F(HostConfigTest, RefusedOpenGivesFalseWithNothingOpen) {
    WriteConfigFile(Cwd + "/CONFIG.SL2", {});
    FileCalls.Open = [](DosFile&, uint16_t, uint8_t) -> DosError { return ErrAccessDenied; };

    EXPECT_FALSE(OpenHostData(ConfigOnly | HostFileBit(HostNodes)));
    EXPECT_FALSE(HostData.HostFileOpen[HostConfig]);
    EXPECT_FALSE(HostData.HostFileOpen[HostNodes]);
}

} // namespace
