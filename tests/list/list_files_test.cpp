#include "list/list_files.h"

#include "platform/files/host_files.h"
#include "platform/machine.h"
#include "tasking/delay.h"
#include "tests/list/list_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ListFilesTest = ListTest;

std::string Repeat(char c, size_t count) {
    return std::string(count, c);
}

struct ReadCase {
    const char* Name;
    bool Missing;
    std::string Bytes;
    CallerLines Expected;
};

CallerLines Entries(std::initializer_list<std::string> first) {
    CallerLines lines;
    size_t i = 0;
    for (const std::string& line : first) {
        lines[i++] = line;
    }
    return lines;
}

TEST_F(ListFilesTest, ReadCallerLinesTakesTheLinesAsTheTextRulesGiveThem) {
    const std::string longLine = Repeat('x', 69) + "yz" + Repeat('w', 29);
    const std::string lfOnly = "one\ntwo\nthree\n" + Repeat('q', 80) + "\n";
    const ReadCase cases[] = {
        {"missing", true, "", Entries({"      "})},
        {"three lines", false, CrLfLines({"a", "b", "c"}), Entries({"a", "b", "c"})},
        {"twelve lines", false, NumberedLines(12),
         Entries({"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8",
                  "line 9", "line 10"})},
        {"100 characters", false, CrLfLines({longLine, "next"}),
         Entries({longLine.substr(0, 70), "next"})},
        // Lone LFs are ordinary characters: the whole file is one long line.
        {"LF only", false, lfOnly, Entries({lfOnly.substr(0, 70)})},
        {"Ctrl-Z at line 5", false, CrLfLines({"1", "2", "3", "4"}) + "\x1A" + "5\r\n6\r\n",
         Entries({"1", "2", "3", "4"})},
        {"no line end at the end", false, "a\r\nb", Entries({"a", "b"})},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(ListPath());
        if (!c.Missing) {
            WriteBytes(ListPath(), c.Bytes);
        }
        EXPECT_EQ(ReadCallerLines(), c.Expected);
        EXPECT_EQ(ReadBytes(ListPath()), c.Missing ? std::string("      \r\n") : c.Bytes);
        EXPECT_TRUE(NoTempFiles());
    }
}

// An exclusive lock on all of path, held through an opening of its own, as a
// process outside the system could hold it; -1 when it cannot be taken.
int LockWhole(const std::string& path) {
    int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (other != -1 && fcntl(other, F_OFD_SETLK, &whole) != 0) {
        close(other);
        return -1;
    }
    return other;
}

// No process of the system locks the list's lines, so a lock there stops
// no reading of the list.
TEST_F(ListFilesTest, ALockOnTheListsLinesStopsNoReading) {
    WriteBytes(ListPath(), CrLfLines({"a", "b"}));
    int other = LockWhole(ListPath());
    ASSERT_NE(other, -1);
    EXPECT_EQ(ReadCallerLines(), Entries({"a", "b"}));
    close(other);
}

TEST_F(ListFilesTest, AListThatCannotBeOpenedIsNeverReplaced) {
    WriteBytes(ListPath(), CrLfLines({"kept"}));
    FileCalls.Open = [](DosFile&, uint16_t, uint8_t) -> DosError { return ErrAccessDenied; };
    EXPECT_EXIT(ReadCallerLines(), ::testing::ExitedWithCode(5), "");
    FileCalls = HostFileCalls;
    EXPECT_EQ(ReadBytes(ListPath()), CrLfLines({"kept"}));
}

// A list that is still missing after it was made (another process takes
// each new one away, or it is never put in place) is made three times, each
// time looked for again, and then ends the program with error 2.
int ListLooks = 0;
int ListCreations = 0;
ExitHandler HandlerBeforeCounts = nullptr;

bool NamesTheList(const DosFile& file) {
    return file.Name.ends_with("LAST.DAT");
}

DosError ListNeverFound(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    if (NamesTheList(file)) {
        ++ListLooks;
        return ErrFileNotFound;
    }
    return HostFileCalls.Open(file, recordUnit, mode);
}

DosError CountedCreateNew(DosFile& file, uint16_t recordUnit, std::string_view model) {
    ++ListCreations;
    return HostFileCalls.CreateNew(file, recordUnit, model);
}

void ReportListCounts() {
    RestoreExitHandler(HandlerBeforeCounts);
    std::fprintf(stderr, "[looks=%d creations=%d]\n", ListLooks, ListCreations);
}

TEST_F(ListFilesTest, AListStillMissingAfterThreeCreationsEndsWithError2) {
    FileCalls.Open = ListNeverFound;
    FileCalls.CreateNew = CountedCreateNew;
    EXPECT_EXIT(
        {
            HandlerBeforeCounts = InstallExitHandler(ReportListCounts);
            ReadCallerLines();
        },
        ::testing::ExitedWithCode(2), "looks=5 creations=3");
}

// A network file system's client may answer a read of the list with a stale
// handle (the list was replaced through another client), or open a list that
// its name no longer names. The list is then read again from a fresh opening
// of its name, a bounded number of times.
int ListOpenings = 0;
int StaleReadsLeft = 0;
std::string ReplacementPath; // renamed over the list after its first opening

DosError CountedOpen(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    DosError error = HostFileCalls.Open(file, recordUnit, mode);
    if (++ListOpenings == 1 && !ReplacementPath.empty()) {
        std::filesystem::rename(ReplacementPath, HostPath(file.Name));
    }
    return error;
}

DosError StaleRead(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    if (StaleReadsLeft > 0) {
        --StaleReadsLeft;
        return ErrGeneralFailure; // what a stale handle (ESTALE) answers
    }
    return HostFileCalls.Read(file, buffer, count, moved);
}

TEST_F(ListFilesTest, AListReplacedBehindItsOpeningIsReadAgainFromItsName) {
    struct StaleCase {
        const char* Name;
        int StaleReads;
        bool Replaced;
        int Openings;
    };
    const StaleCase cases[] = {
        {"one stale read", 1, false, 2},
        {"stale reads up to the last attempt", 19, false, 20},
        {"replaced after the opening", 0, true, 2},
    };
    TimerMethodKind savedTimer = TimerMethod;
    UseTimerMethod(TimerMethodKind(3)); // the pauses between the attempts end at once
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(ListPath(), CrLfLines({"old"}));
        ReplacementPath.clear();
        if (c.Replaced) {
            ReplacementPath = Directory + "/replacement";
            WriteBytes(ReplacementPath, CrLfLines({"new"}));
        }
        ListOpenings = 0;
        StaleReadsLeft = c.StaleReads;
        FileCalls.Open = CountedOpen;
        FileCalls.Read = StaleRead;
        EXPECT_EQ(ReadCallerLines(), Entries({c.Replaced ? "new" : "old"}));
        EXPECT_EQ(ListOpenings, c.Openings);
        FileCalls = HostFileCalls;
    }
    // Stale for good: the program ends with error 31 and the list is kept.
    WriteBytes(ListPath(), CrLfLines({"kept"}));
    StaleReadsLeft = 1000;
    FileCalls.Read = StaleRead;
    EXPECT_EXIT(ReadCallerLines(), ::testing::ExitedWithCode(31), "");
    FileCalls = HostFileCalls;
    UseTimerMethod(savedTimer);
    EXPECT_EQ(ReadBytes(ListPath()), CrLfLines({"kept"}));
}

TEST(FormatCallerLine, PadsEveryFieldToItsWidthAndNeverCuts) {
    struct Case {
        const char* Name;
        const char* CallerName;
        const char* City;
        const char* LoggedOn;
        const char* Baud;
        std::string Expected;
    };
    const std::string thirty = Repeat('N', 30);
    const Case cases[] = {
        {"every field fits", "John Smith", "Springfield, IL", "12:34 01/02", "2400",
         "      John Smith            Springfield, IL        12:34 01/02 2400     "},
        {"all empty", "", "", "", "", Repeat(' ', 72)},
        {"name of 30 moves the city to column 37", thirty.c_str(), "Town", "On", "9600",
         "      " + thirty + "Town" + Repeat(' ', 19) + "On" + Repeat(' ', 10) + "9600     "},
        {"every field full", "NNNNNNNNNNNNNNNNNNNNNN", "CCCCCCCCCCCCCCCCCCCCCCC", "LLLLLLLLLLLL",
         "BBBBBBBBB", "      NNNNNNNNNNNNNNNNNNNNNNCCCCCCCCCCCCCCCCCCCCCCCLLLLLLLLLLLLBBBBBBBBB"},
        // Bytes that end or cut a line when the list is read back are blanks.
        {"CR, LF and Ctrl-Z as blanks", "A\rB", "Town\r\nST",
         "1\x1A"
         "2",
         "\n96",
         "      A B" + Repeat(' ', 19) + "Town  ST" + Repeat(' ', 15) + "1 2" + Repeat(' ', 9) +
             " 96" + Repeat(' ', 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FormatCallerLine(c.CallerName, c.City, c.LoggedOn, c.Baud), c.Expected);
    }
    EXPECT_EQ(FormatCallerLine("Name", "City", "On", "Baud").find("City"), 28u);
    EXPECT_EQ(FormatCallerLine(thirty, "City", "On", "Baud").find("City"), 36u);
}

// LAST.CFG is read from the current directory, so these tests move into
// their directory.
class ListConfigTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        ListDirectory.clear();
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Directory);
    }
    void TearDown() override {
        // The process keeps LAST.CFG known by its relative name; the next
        // test's directory may hold another kind of file under it.
        ForgetName("LAST.CFG");
        std::filesystem::current_path(Previous);
        ListTest::TearDown();
    }
    std::filesystem::path Previous;
};

TEST_F(ListConfigTest, LoadListConfigTakesTheFirstLineCutTo40Characters) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Directory;
        std::string ListPath;
    };
    const std::string fifty = Repeat('d', 50);
    const Case cases[] = {
        {"empty file", "", "", "\\LAST.DAT"},
        {"empty first line", "\r\nC:\\BBS\r\n", "", "\\LAST.DAT"},
        {"directory", "C:\\BBS\\LIST\r\nignored\r\n", "C:\\BBS\\LIST", "C:\\BBS\\LIST\\LAST.DAT"},
        {"50 characters", fifty + "\r\n", fifty.substr(0, 40), fifty.substr(0, 40) + "\\LAST.DAT"},
        {"trailing backslash", "C:\\BBS\\\r\n", "C:\\BBS\\", "C:\\BBS\\\\LAST.DAT"},
        {"no line end", "/tmp/list", "/tmp/list", "/tmp/list\\LAST.DAT"},
        {"blanks kept", "  dir  \r\n", "  dir  ", "  dir  \\LAST.DAT"},
        // As Unix tools write it: an LF ends the line as well.
        {"LF line ends", "/srv/bbs/list\nignored\n", "/srv/bbs/list", "/srv/bbs/list\\LAST.DAT"},
        {"LF at once", "\n/srv\n", "", "\\LAST.DAT"},
        {"LF beyond the 40th", fifty + "\n", fifty.substr(0, 40),
         fifty.substr(0, 40) + "\\LAST.DAT"},
        {"LF after a lone CR", "/srv\r\r\n", "/srv", "/srv\\LAST.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes("LAST.CFG", c.Bytes);
        ListDirectory = "before";
        EXPECT_TRUE(LoadListConfig());
        EXPECT_EQ(ListDirectory, c.Directory);
        EXPECT_EQ(ListFilePath(), c.ListPath);
    }
}

// The one opening that found LAST.CFG is the one read: a file renamed over
// it after that opening is not what was checked, and is not read.
TEST_F(ListConfigTest, LoadListConfigOpensTheFileOnceAndReadsWhatThatOpeningFound) {
    WriteBytes("LAST.CFG", CrLfLines({"/srv/bbs/old"}));
    ReplacementPath = Directory + "/replacement";
    WriteBytes(ReplacementPath, CrLfLines({"/srv/bbs/new"}));
    ListOpenings = 0;
    FileCalls.Open = CountedOpen;
    EXPECT_TRUE(LoadListConfig());
    FileCalls = HostFileCalls;
    ReplacementPath.clear();
    EXPECT_EQ(ListOpenings, 1);
    EXPECT_EQ(ListDirectory, "/srv/bbs/old");
}

// Nor does any lock LAST.CFG.
TEST_F(ListConfigTest, ALockOnLastCfgStopsNoReading) {
    WriteBytes("LAST.CFG", CrLfLines({"/srv/bbs/list"}));
    int other = LockWhole("LAST.CFG");
    ASSERT_NE(other, -1);
    EXPECT_TRUE(LoadListConfig());
    EXPECT_EQ(ListDirectory, "/srv/bbs/list");
    close(other);
}

TEST_F(ListConfigTest, LoadListConfigWithoutTheFileShowsItsMessageAndReadsALine) {
    WriteText("old screen");
    EXPECT_FALSE(LoadListConfig());
    EXPECT_EQ(ListDirectory, "");
    const std::string rows[] = {
        "",
        "The LAST.CFG file is not in correct directory or other",
        "problem has occured.  Refer to the DOC's for assistance.",
        "",
        "Press <ENTER> please ",
        "",
    };
    for (int row = 1; row <= 6; ++row) {
        std::string expected = rows[row - 1];
        expected.resize(ScreenColumns, ' ');
        EXPECT_EQ(ScreenRowText(row), expected) << "row " << row;
    }
    // The line read from the keyboard (ended at once: no input) echoed its
    // line end on row 6.
    EXPECT_EQ(CursorRow(), 7);
    EXPECT_EQ(CursorColumn(), 1);
}

// LAST.CFG must be a regular file: a device is never read to its end
// (/dev/zero), a pipe reads as empty. Either is as good as a missing file,
// in a child that an alarm ends should the reading never end; a link of
// this user's to a regular file is read as ever.
TEST_F(ListConfigTest, ALastCfgThatIsNoRegularFileIsAsGoodAsAMissingOne) {
    const struct {
        const char* Name;
        void (*Make)();
    } cases[] = {
        {"link to /dev/zero", [] { std::filesystem::create_symlink("/dev/zero", "LAST.CFG"); }},
        {"pipe", [] { ASSERT_EQ(mkfifo("LAST.CFG", 0644), 0); }},
        {"directory", [] { std::filesystem::create_directory("LAST.CFG"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all("LAST.CFG");
        c.Make();
        EXPECT_EXIT(
            {
                alarm(5);
                bool read = LoadListConfig();
                bool message = ScreenRowText(2).starts_with("The LAST.CFG file is not in");
                std::_Exit(!read && message && ListDirectory.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    std::filesystem::remove_all("LAST.CFG");
    WriteBytes("node.cfg", CrLfLines({"/srv/bbs/list"}));
    std::filesystem::create_symlink("node.cfg", "LAST.CFG");
    EXPECT_TRUE(LoadListConfig());
    EXPECT_EQ(ListDirectory, "/srv/bbs/list");
}

TEST_F(ListConfigTest, ANamedDirectoryThatDoesNotExistStopsTheListWithError3) {
    WriteBytes("LAST.CFG", CrLfLines({Directory + "/missing"}));
    ASSERT_TRUE(LoadListConfig());
    EXPECT_EXIT(ReadCallerLines(), ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(FileExists(Directory + "/missing"));
}

TEST_F(ListConfigTest, ALinuxPathWithATrailingBackslashStillNamesTheDirectory) {
    WriteBytes("LAST.CFG", CrLfLines({Directory + "\\"}));
    ASSERT_TRUE(LoadListConfig());
    ReadCallerLines();
    EXPECT_EQ(ReadBytes(Directory + "/LAST.DAT"), "      \r\n");
}

} // namespace
