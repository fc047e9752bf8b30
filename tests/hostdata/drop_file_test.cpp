// The drop-file reader: the caller each kind of file gives, and the fault
// that each short or wrong file gives, with its line.
#include "hostdata/drop_file.h"

#include "tests/support/drop_files.h"
#include "tests/support/test_paths.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// One drop file and the caller that ParseDropFile must give for it. Kind, Bytes and Name go into
// the call, Rule names the case in a failure, and the members after Name are compared with the
// result. The rows below fill the members by position, so a member added in the middle shifts the
// values after it.
struct CallerCase {
    const char* Rule;
    DropFileKind Kind;
    std::string Bytes;
    DropFileName Name;
    std::string CallerName;
    std::string City;
    int32_t Level;
    std::string Speed;
    bool Ansi;
};

// The rows start from the sample lines of a kind and replace the numbered lines that the rule is
// about, so the other expected values stay those of the sample. Line numbers count from 1.
TEST(DropFile, GivesTheCallerOfEachKind) {
    const CallerCase cases[] = {
        {"DOOR.SYS: the full name by default", DropFileKind::DoorSys, DropFileBytes(DoorSysLines()),
         DropFileName::Default, "JANE DOE", "SPRINGFIELD, IL", 30, "38400", true},
        {"DOOR.SYS: the alias with --handle", DropFileKind::DoorSys, DropFileBytes(DoorSysLines()),
         DropFileName::Handle, "JANEDOE", "SPRINGFIELD, IL", 30, "38400", true},
        {"DOOR.SYS: LF line ends, NG, COM0: is local", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{1, "COM0:"}, {20, "NG"}}), "\n"),
         DropFileName::Default, "JANE DOE", "SPRINGFIELD, IL", 30, "Local", false},
        {"DOOR.SYS: 7E is plain, rate 0 local, blanks around values dropped", DropFileKind::DoorSys,
         DropFileBytes(
             Changed(DoorSysLines(), {{2, " 0 "}, {10, "  MARY ANN  "}, {15, " 7\t"}, {20, "7e"}})),
         DropFileName::Default, "MARY ANN", "SPRINGFIELD, IL", 7, "Local", false},
        {"DOOR.SYS: a blank alias gives way to the full name", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{36, ""}})), DropFileName::Handle, "JANE DOE",
         "SPRINGFIELD, IL", 30, "38400", true},
        {"DOOR.SYS: 20 lines are enough without --handle, trailing Ctrl-Z ignored",
         DropFileKind::DoorSys, DropFileBytes(FirstLines(DoorSysLines(), 20)) + "\x1A",
         DropFileName::Default, "JANE DOE", "SPRINGFIELD, IL", 30, "38400", true},
        {"DOOR.SYS: the last line needs no line end", DropFileKind::DoorSys,
         DropFileBytes(FirstLines(DoorSysLines(), 19)) + "GR", DropFileName::Default, "JANE DOE",
         "SPRINGFIELD, IL", 30, "38400", true},
        {"DOOR.SYS: control bytes and bytes 80h-FFh are the caller's", DropFileKind::DoorSys,
         DropFileBytes(
             Changed(DoorSysLines(), {{10, "J\x1B[2J\x9B\xFF\x1A\rX"}, {11, "\x80\xE9 \x01"}})),
         DropFileName::Default, "J\x1B[2J\x9B\xFF\x1A\rX", "\x80\xE9 \x01", 30, "38400", true},
        {"DOOR32.SYS: the handle by default, no city", DropFileKind::Door32Sys,
         DropFileBytes(Door32SysLines()), DropFileName::Default, "Sparky", "", 50, "115200", true},
        {"DOOR32.SYS: the real name with --real-name", DropFileKind::Door32Sys,
         DropFileBytes(Door32SysLines(), "\n"), DropFileName::RealName, "JOHN SMITH", "", 50,
         "115200", true},
        {"DOOR32.SYS: comm type 0 is local, emulation 0 plain", DropFileKind::Door32Sys,
         DropFileBytes(Changed(Door32SysLines(), {{1, "0"}, {2, "x"}, {10, "0"}})),
         DropFileName::Handle, "Sparky", "", 50, "Local", false},
        {"DOOR32.SYS: Avatar, RIP and Max Graphics are ANSI", DropFileKind::Door32Sys,
         DropFileBytes(Changed(Door32SysLines(), {{10, "4"}})), DropFileName::Default, "Sparky", "",
         50, "115200", true},
        {"DORINFO: first and last name, the rate's leading number", DropFileKind::DorInfo,
         DropFileBytes(DorInfoLines()), DropFileName::Default, "ALICE COOPER", "DETROIT, MI", 20,
         "2400", true},
        {"DORINFO: one name for --handle too, 0 BAUD local, plain", DropFileKind::DorInfo,
         DropFileBytes(Changed(DorInfoLines(), {{5, "0 BAUD,N,8,1"}, {8, ""}, {10, "0"}}), "\n"),
         DropFileName::Handle, "ALICE", "DETROIT, MI", 20, "Local", false},
        {"DORINFO: COM0 on line 4 is local, whatever the rate", DropFileKind::DorInfo,
         DropFileBytes(Changed(DorInfoLines(), {{4, "COM0"}})), DropFileName::Default,
         "ALICE COOPER", "DETROIT, MI", 20, "Local", true},
        {"DORINFO: com0: in any case is local too", DropFileKind::DorInfo,
         DropFileBytes(Changed(DorInfoLines(), {{4, "com0:"}, {5, "19200 BAUD,N,8,1"}})),
         DropFileName::Default, "ALICE COOPER", "DETROIT, MI", 20, "Local", true},
        {"DORINFO: COM10 is a port", DropFileKind::DorInfo,
         DropFileBytes(Changed(DorInfoLines(), {{4, "COM10"}})), DropFileName::Default,
         "ALICE COOPER", "DETROIT, MI", 20, "2400", true},
        {"DORINFO: a leading zero is no part of the digits", DropFileKind::DorInfo,
         DropFileBytes(Changed(DorInfoLines(), {{5, "09600"}})), DropFileName::Default,
         "ALICE COOPER", "DETROIT, MI", 20, "9600", true},
    };
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        // Fresh for each row, so a field that the parser left unset cannot pass on the value of
        // the row before.
        DropFileCaller caller;
        DropFileFault fault;
        // A refused file ends the test here, with the fault's text, because the fields of its
        // caller would mean nothing; the comparisons after it go on past a failure.
        ASSERT_TRUE(ParseDropFile(c.Kind, c.Bytes, DropFileUse::Caller, c.Name, caller, fault))
            << DropFileFaultText("DROP", fault);
        EXPECT_EQ(caller.Name, c.CallerName);
        EXPECT_EQ(caller.City, c.City);
        EXPECT_EQ(caller.Level, c.Level);
        EXPECT_EQ(caller.Speed, c.Speed);
        EXPECT_EQ(caller.Ansi, c.Ansi);
    }
}

TEST(DropFile, Door32SysNamesTheLink) {
    const struct {
        const char* CommType;
        DropFileLink Link;
        int Descriptor;
    } cases[] = {{"0", DropFileLink::Console, -1},
                 {"1", DropFileLink::Serial, 5},
                 {"2", DropFileLink::Telnet, 5}};
    for (const auto& c : cases) {
        for (DropFileUse use : {DropFileUse::Caller, DropFileUse::Terminal}) {
            DropFileCaller caller;
            DropFileFault fault;
            ASSERT_TRUE(ParseDropFile(DropFileKind::Door32Sys,
                                      DropFileBytes(Changed(Door32SysLines(), {{1, c.CommType}})),
                                      use, DropFileName::Default, caller, fault));
            EXPECT_EQ(caller.Link, c.Link) << c.CommType;
            EXPECT_EQ(caller.Descriptor, c.Descriptor) << c.CommType;
        }
    }
}

// One file that ParseDropFile must refuse, with the arguments that lead to the fault. The whole
// message is compared, so a row pins the line number, the name of the line and the reason at once,
// and a new wording in DropFileFaultText has to be followed here.
struct FaultCase {
    const char* Rule;
    DropFileKind Kind;
    std::string Bytes;
    DropFileUse Use;
    DropFileName Name;
    std::string Text; // DropFileFaultText for the file "DROP"
};

TEST(DropFile, NamesTheLineAndTheFaultOfEachWrongFile) {
    const DropFileUse Caller = DropFileUse::Caller;
    const DropFileUse Terminal = DropFileUse::Terminal;
    const DropFileName Default = DropFileName::Default;
    const FaultCase cases[] = {
        {"an empty file", DropFileKind::DoorSys, "", Caller, Default,
         "DROP: line 20 (graphics): missing: the file has 0 lines"},
        {"a DOOR.SYS cut short", DropFileKind::DoorSys,
         DropFileBytes(FirstLines(DoorSysLines(), 12)), Caller, Default,
         "DROP: line 20 (graphics): missing: the file has 12 lines"},
        {"an alias asked for in a DOOR.SYS without one", DropFileKind::DoorSys,
         DropFileBytes(FirstLines(DoorSysLines(), 30)), Caller, DropFileName::Handle,
         "DROP: line 36 (alias): missing: the file has 30 lines"},
        {"CR alone ends no line", DropFileKind::DoorSys,
         std::string(40, 'x') + "\r" + std::string(40, 'y') + "\r", Caller, Default,
         "DROP: line 20 (graphics): missing: the file has 1 line"},
        {"a graphics mode of another name", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{20, "RIP"}})), Terminal, Default,
         "DROP: line 20 (graphics): \"RIP\" is not GR, NG or 7E"},
        {"a non-numeric level", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{15, "SYSOP"}})), Caller, Default,
         "DROP: line 15 (security level): \"SYSOP\" is not a whole number from 0 to 2147483647"},
        {"a negative level", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{15, "-1"}})), Caller, Default,
         "DROP: line 15 (security level): \"-1\" is not a whole number from 0 to 2147483647"},
        {"a level too large", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{15, "2147483648"}})), Caller, Default,
         "DROP: line 15 (security level): \"2147483648\" is not a whole number from 0 to "
         "2147483647"},
        {"a blank level", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{15, "  "}})), Caller, Default,
         "DROP: line 15 (security level): blank, where a number belongs"},
        {"a non-numeric rate", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{2, "FAST"}})), Caller, Default,
         "DROP: line 2 (rate): \"FAST\" does not start with a number up to 2147483647"},
        {"both names blank", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{10, " "}, {36, ""}})), Caller, Default,
         "DROP: line 10 (full name): blank, and so is line 36 (alias)"},
        {"a long value is quoted in part", DropFileKind::DoorSys,
         DropFileBytes(Changed(DoorSysLines(), {{15, std::string(30, '9') + "x"}})), Caller,
         Default,
         "DROP: line 15 (security level): \"99999999999999999999...\" is not a whole number "
         "from 0 to 2147483647"},
        {"a DOOR32.SYS of another comm type", DropFileKind::Door32Sys,
         DropFileBytes(Changed(Door32SysLines(), {{1, "3"}})), Terminal, Default,
         "DROP: line 1 (comm type): 3 is not 0 (local), 1 (serial) or 2 (telnet)"},
        {"a DOOR32.SYS socket handle that is no number", DropFileKind::Door32Sys,
         DropFileBytes(Changed(Door32SysLines(), {{2, "COM1"}})), Terminal, Default,
         "DROP: line 2 (comm or socket handle): \"COM1\" is not a whole number from 0 to "
         "2147483647"},
        {"a DOOR32.SYS without its emulation", DropFileKind::Door32Sys,
         DropFileBytes(FirstLines(Door32SysLines(), 9), "\n"), Terminal, Default,
         "DROP: line 10 (emulation): missing: the file has 9 lines"},
        {"a DOOR32.SYS without its level", DropFileKind::Door32Sys,
         DropFileBytes(Changed(Door32SysLines(), {{8, "high"}})), Caller, Default,
         "DROP: line 8 (security level): \"high\" is not a whole number from 0 to 2147483647"},
        {"a DORINFO of blank names", DropFileKind::DorInfo,
         DropFileBytes(Changed(DorInfoLines(), {{7, ""}, {8, ""}})), Caller, Default,
         "DROP: line 7 (first name): blank, and so is line 8 (last name)"},
        {"a DORINFO rate without a number", DropFileKind::DorInfo,
         DropFileBytes(Changed(DorInfoLines(), {{5, "BAUD 2400"}})), Caller, Default,
         "DROP: line 5 (rate): \"BAUD 2400\" does not start with a number up to 2147483647"},
        {"a DORINFO without its level", DropFileKind::DorInfo,
         DropFileBytes(FirstLines(DorInfoLines(), 10)), Caller, Default,
         "DROP: line 11 (security level): missing: the file has 10 lines"},
        {"a file of no known kind", DropFileKind::Unknown, "", Caller, Default,
         "DROP: not a drop file: its name must be DOOR.SYS, DOOR32.SYS, DORINFO.DEF or "
         "DORINFOn.DEF"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        DropFileCaller caller;
        DropFileFault fault;
        EXPECT_FALSE(ParseDropFile(c.Kind, c.Bytes, c.Use, c.Name, caller, fault));
        EXPECT_EQ(DropFileFaultText("DROP", fault), c.Text);
    }
}

TEST(DropFile, TheTerminalAloneNeedsOnlyItsLines) {
    // The viewer takes the terminal kind and the link; a caller's level or
    // name that the recorder would refuse does not stop it.
    const struct {
        DropFileKind Kind;
        std::string Bytes;
    } cases[] = {
        {DropFileKind::DoorSys,
         DropFileBytes(Changed(FirstLines(DoorSysLines(), 20), {{2, "x"}, {10, ""}, {15, "x"}}))},
        {DropFileKind::Door32Sys,
         DropFileBytes(Changed(FirstLines(Door32SysLines(), 10), {{3, "x"}, {7, ""}, {8, "x"}}))},
        {DropFileKind::DorInfo,
         DropFileBytes(Changed(FirstLines(DorInfoLines(), 10), {{5, "x"}, {7, ""}}))},
    };
    for (const auto& c : cases) {
        DropFileCaller caller;
        DropFileFault fault;
        EXPECT_TRUE(ParseDropFile(c.Kind, c.Bytes, DropFileUse::Terminal, DropFileName::Default,
                                  caller, fault))
            << DropFileFaultText("DROP", fault);
        EXPECT_TRUE(caller.Ansi);
    }
}

// The kind is told from the text after the last slash or backslash, and the test creates no file
// for these paths. DORINFO may be followed by digits or by nothing: DORINFO12.def is accepted,
// DORINFOA.DEF is not. A path that ends in a slash has an empty last part and so no kind.
TEST(DropFile, TellsTheKindByTheNameWithoutRegardToCase) {
    const struct {
        const char* Path;
        DropFileKind Kind;
    } cases[] = {
        {"DOOR.SYS", DropFileKind::DoorSys},
        {"/bbs/node1/door.sys", DropFileKind::DoorSys},
        {"C:\\BBS\\Door32.Sys", DropFileKind::Door32Sys},
        {"dorinfo.def", DropFileKind::DorInfo},
        {"temp/DORINFO1.DEF", DropFileKind::DorInfo},
        {"DORINFO12.def", DropFileKind::DorInfo},
        {"DORINFOA.DEF", DropFileKind::Unknown},
        {"DOOR.SYS.bak", DropFileKind::Unknown},
        {"DOOR.SYS/", DropFileKind::Unknown},
        {"CHAIN.TXT", DropFileKind::Unknown},
        {"", DropFileKind::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DropFileKindOf(c.Path), c.Kind) << c.Path;
    }
}

// Blanks around the digits are allowed, so a 100 between blanks gives 100. Signs, a $ prefix and
// trailing letters are refused, and so is 2147483648, one more than an int32_t holds.
TEST(DropFile, LevelsAreWholeNumbers) {
    const struct {
        const char* Text;
        bool Valid;
        int32_t Level;
    } cases[] = {{"0", true, 0},           {" 100 ", true, 100}, {"2147483647", true, 2147483647},
                 {"2147483648", false, 0}, {"$1F", false, 0},    {"-5", false, 0},
                 {"+5", false, 0},         {"5x", false, 0},     {"", false, 0}};
    for (const auto& c : cases) {
        // Not a level that the parser can give, so the row with 0 fails if nothing was written.
        int32_t level = -1;
        EXPECT_EQ(ParseSecurityLevel(c.Text, level), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(level, c.Level) << c.Text;
        }
    }
}

// Holds the directory for tests that need real files. GoogleTest builds a new object and runs
// SetUp and TearDown around each test, so the files of one test are not carried into the next.
class DropFileOnDiskTest : public ::testing::Test {
  protected:
    void SetUp() override { Root = MakeTempDirectory(); }
    // Runs after a failed ASSERT as well, so a test that stops early still has its files removed.
    void TearDown() override { RemoveTree(Root); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = Root + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path is handed to a reader. Binary mode keeps the CR LF ends as written.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string Root;
};

// ReadDropFile is given no kind, so the Kind it reports must come from the file's name, here in
// small letters.
TEST_F(DropFileOnDiskTest, ReadsTheFileAtItsPath) {
    std::string path = Write("door32.sys", DropFileBytes(Door32SysLines()));
    DropFileCaller caller;
    DropFileFault fault;
    ASSERT_TRUE(ReadDropFile(path, DropFileUse::Caller, DropFileName::Default, caller, fault))
        << DropFileFaultText(path, fault);
    EXPECT_EQ(caller.Kind, DropFileKind::Door32Sys);
    EXPECT_EQ(caller.Name, "Sparky");
}

TEST_F(DropFileOnDiskTest, ReadsABoundedPrefixOfAHugeFile) {
    // The needed lines come first; a file of any length is read no further
    // than the bound, and a line the bound cuts is no line.
    std::string bytes = DropFileBytes(Door32SysLines()) + std::string(DropFileReadLimit * 4, 'x');
    std::string path = Write("DOOR32.SYS", bytes);
    DropFileCaller caller;
    DropFileFault fault;
    EXPECT_TRUE(ReadDropFile(path, DropFileUse::Caller, DropFileName::Default, caller, fault));

    std::string cut = DropFileBytes(FirstLines(DorInfoLines(), 9)) +
                      std::string(DropFileReadLimit, ' ') + "1\r\n20\r\n";
    path = Write("DORINFO1.DEF", cut);
    EXPECT_FALSE(ReadDropFile(path, DropFileUse::Caller, DropFileName::Default, caller, fault));
    EXPECT_EQ(DropFileFaultText("F", fault),
              "F: line 10 (graphics): missing: the file has 9 lines");
}

// The three paths carry valid drop-file names, so the refusal has to come from what they lead to
// and not from the name.
TEST_F(DropFileOnDiskTest, RefusesWhatIsNoRegularFileWithoutWaiting) {
    // A plain open of a FIFO for reading waits until someone opens it for writing. Nothing here
    // does, so a reader that waited would hang the test.
    std::string fifo = Root + "/DOOR.SYS";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(Root + "/dir");
    std::filesystem::create_directory(Root + "/dir/DORINFO1.DEF");
    std::filesystem::create_directory(Root + "/dev");
    // The link is the test's own and leads to a device whose bytes have no end, so a reader that
    // went on to the end of file would not return.
    std::filesystem::create_symlink("/dev/zero", Root + "/dev/DOOR32.SYS");
    for (const std::string& path : {fifo, Root + "/dir/DORINFO1.DEF", Root + "/dev/DOOR32.SYS"}) {
        DropFileCaller caller;
        DropFileFault fault;
        EXPECT_FALSE(ReadDropFile(path, DropFileUse::Caller, DropFileName::Default, caller, fault));
        // One text for the three: error 5 is the answer for a path that exists but is no regular
        // file, apart from error 2 for one that is missing.
        EXPECT_EQ(DropFileFaultText("F", fault),
                  "F: cannot be read: access denied (error 5); it must be a regular file, "
                  "reached through no other user's link")
            << path;
    }
}

// Nothing was written into Root, so the path has a valid name but leads nowhere. The error code is
// checked beside the text, so that a failure shows whether the code or the wording changed.
TEST_F(DropFileOnDiskTest, AMissingFileCannotBeRead) {
    DropFileCaller caller;
    DropFileFault fault;
    EXPECT_FALSE(ReadDropFile(Root + "/DOOR.SYS", DropFileUse::Caller, DropFileName::Default,
                              caller, fault));
    EXPECT_EQ(fault.Error, ErrFileNotFound);
    EXPECT_EQ(DropFileFaultText("F", fault), "F: cannot be read: file not found (error 2)");
}

} // namespace
