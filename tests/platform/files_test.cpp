#include "platform/files/dos_file.h"
#include "platform/files/host_files.h"
#include "platform/files/output_file.h"

#include "tests/support/lock_holder.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override { Root = MakeTempDirectory(); }
    void TearDown() override {
        FileCalls = HostFileCalls;
        FileOpenMode = AccessReadWrite | ShareCompatibility;
        RemoveTree(Root);
    }

    std::string Put(const std::string& relative, const std::string& content) {
        std::string path = Root + "/" + relative;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string Read(const std::string& relative) {
        std::ifstream in(Root + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    DosFile Opened(const std::string& relative, uint8_t mode = AccessReadWrite, uint16_t unit = 1) {
        DosFile file;
        AssignFile(file, Root + "/" + relative);
        EXPECT_EQ(OpenFileWithMode(file, unit, mode), ErrNone) << relative;
        return file;
    }

    std::string Root;
};

TEST_F(FilesTest, DosPathsFindExistingNamesWhateverTheirCase) {
    mkdir((Root + "/Dir").c_str(), 0777);
    mkdir((Root + "/Dir/Sub").c_str(), 0777);
    Put("Dir/Sub/Last.Dat", "x");
    Put("Dir/ab", "");
    Put("Dir/AB", "");
    struct Case {
        std::string dosPath;
        std::string hostPath;
    } cases[] = {
        {"\\DIR\\SUB\\LAST.DAT", "/Dir/Sub/Last.Dat"},
        {"/dir//sub\\\\last.dat", "/Dir/Sub/Last.Dat"},
        {"\\dir\\sub\\", "/Dir/Sub"},
        {"\\DIR\\New.Txt", "/Dir/New.Txt"},  // a new file keeps its name as written
        {"\\NoDir\\Sub\\X", "/NoDir/Sub/X"}, // below a missing directory too
        {"\\dir\\ab", "/Dir/ab"},            // the exact name wins
        {"\\dir\\Ab", "/Dir/AB"},            // else the first in byte order
        {"\\dir\\..\\DIR\\sub", "/Dir/../Dir/Sub"},
        {"\\Dir\\Sub\\last.dat", "/Dir/Sub/Last.Dat"}, // only the last name differs
        {"\\Dir\\Sub\\..\\AB", "/Dir/Sub/../AB"},      // as written, through ".."
        {"\\Dir\\..\\dir\\aB", "/Dir/../Dir/AB"},      // a directory differs as well
        {"\\dir\\..", "/Dir/.."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostPath(Root + c.dosPath), Root + c.hostPath) << c.dosPath;
        EXPECT_EQ(HostPath("C:" + Root + c.dosPath), Root + c.hostPath) << c.dosPath;
    }
    // A name about to be made (or a pattern): only its directory is looked up.
    const Case newNames[] = {
        {"\\dir\\sub\\last.dat", "/Dir/Sub/last.dat"},
        {"\\DIR\\LAST#.TMP", "/Dir/LAST#.TMP"},
        {"\\NoDir\\X", "/NoDir/X"},
        {"\\dir\\sub\\..", "/Dir/Sub/.."},
    };
    for (const Case& c : newNames) {
        EXPECT_EQ(TranslateNewName(Root + c.dosPath), Root + c.hostPath) << c.dosPath;
    }
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(chdir((Root + "/Dir/Sub").c_str()), 0);
    EXPECT_EQ(TranslateNewName("c:last.dat"), "Last.Dat");
    EXPECT_EQ(TranslateNewName("new.dat"), "new.dat");
    EXPECT_EQ(HostPath("c:LAST.DAT"), "Last.Dat");
    EXPECT_EQ(HostPath("C:"), ".");
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

// The one split of a DOS path that the file layer and the modules above
// share: the drop file's kind, the list's sibling files, a new name.
TEST(DosPathTest, SplitsAfterTheLastSeparatorOfEitherKind) {
    struct Case {
        std::string_view Path, Directory, Name;
    } cases[] = {
        {"LAST.DAT", "", "LAST.DAT"},
        {"C:LAST.DAT", "", "C:LAST.DAT"},
        {"\\LAST.DAT", "\\", "LAST.DAT"},
        {"DATA\\SUB/DOOR.SYS", "DATA\\SUB/", "DOOR.SYS"},
        {"/srv/bbs\\DORINFO1.DEF", "/srv/bbs\\", "DORINFO1.DEF"},
        {"DATA\\", "DATA\\", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        DosPathParts parts = SplitDosPath(c.Path);
        EXPECT_EQ(parts.Directory, c.Directory) << c.Path;
        EXPECT_EQ(parts.Name, c.Name) << c.Path;
    }
}

TEST(FileErrorsTest, SystemErrorsBecomeDosNumbers) {
    struct Case {
        int error;
        DosError expected;
    } cases[] = {
        {ENOENT, ErrFileNotFound},   {ENOTDIR, ErrPathNotFound},    {EACCES, ErrAccessDenied},
        {EPERM, ErrAccessDenied},    {EROFS, ErrAccessDenied},      {EISDIR, ErrAccessDenied},
        {EBADF, ErrInvalidHandle},   {EMFILE, ErrTooManyOpenFiles}, {EIO, ErrGeneralFailure},
        {ESTALE, ErrGeneralFailure}, {ENOTCONN, ErrGeneralFailure}, {EREMOTEIO, ErrGeneralFailure},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosErrorFromErrno(c.error), c.expected) << c.error;
    }
}

// Each step of the services gives a failed call's errno its own DOS number;
// the file paths are those of an existing directory (2, not 3, for ENOENT).
TEST(FileErrorsTest, EachStepGivesSystemErrorsItsDosNumbers) {
    std::string directory = MakeTempDirectory();
    std::string inside = directory + "/File";
    std::string nowhere = directory + "/Missing/File";
    int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(writeOnly, 0);
    const struct {
        const char* step;
        int error;
        std::function<DosError(int)> map;
        DosError expected;
    } cases[] = {
        {"open", ELOOP, [&](int e) { return OpenErrorFromErrno(e, inside, false); },
         ErrPathNotFound},
        {"plain open", ELOOP, [&](int e) { return OpenErrorFromErrno(e, inside, true); },
         ErrAccessDenied},
        {"plain open", ENOENT, [&](int e) { return OpenErrorFromErrno(e, inside, true); },
         ErrFileNotFound},
        {"open", ENOENT, [&](int e) { return OpenErrorFromErrno(e, nowhere, false); },
         ErrPathNotFound},
        {"create new", EEXIST, [&](int e) { return CreateNewErrorFromErrno(e, inside); },
         ErrFileExists},
        {"create new", ENOSPC, [&](int e) { return CreateNewErrorFromErrno(e, inside); },
         ErrAccessDenied},
        {"create new", EIO, [&](int e) { return CreateNewErrorFromErrno(e, inside); },
         ErrGeneralFailure},
        {"read", EIO, [&](int e) { return ReadErrorFromErrno(e, readOnly, false); }, ErrReadFault},
        {"read after bytes", EIO, [&](int e) { return ReadErrorFromErrno(e, readOnly, true); },
         ErrShortRead},
        {"read write-only", EBADF, [&](int e) { return ReadErrorFromErrno(e, writeOnly, false); },
         ErrAccessDenied},
        {"read closed", EBADF, [&](int e) { return ReadErrorFromErrno(e, -1, false); },
         ErrInvalidHandle},
        {"write nothing", 0, [&](int e) { return WriteErrorFromErrno(e, writeOnly, false); },
         ErrShortWrite},
        {"write", ENOSPC, [&](int e) { return WriteErrorFromErrno(e, writeOnly, false); },
         ErrShortWrite},
        {"write", EDQUOT, [&](int e) { return WriteErrorFromErrno(e, writeOnly, false); },
         ErrShortWrite},
        {"write", EFBIG, [&](int e) { return WriteErrorFromErrno(e, writeOnly, false); },
         ErrShortWrite},
        {"write", EIO, [&](int e) { return WriteErrorFromErrno(e, writeOnly, false); },
         ErrWriteFault},
        {"write after bytes", EIO, [&](int e) { return WriteErrorFromErrno(e, writeOnly, true); },
         ErrShortWrite},
        {"write", EACCES, [&](int e) { return WriteErrorFromErrno(e, writeOnly, false); },
         ErrAccessDenied},
        {"write read-only", EBADF, [&](int e) { return WriteErrorFromErrno(e, readOnly, false); },
         ErrAccessDenied},
        {"write closed", EBADF, [&](int e) { return WriteErrorFromErrno(e, -1, false); },
         ErrInvalidHandle},
        {"close or commit", EIO, FlushErrorFromErrno, ErrWriteFault},
        {"close or commit", ENOSPC, FlushErrorFromErrno, ErrAccessDenied},
        {"close or commit", EBADF, FlushErrorFromErrno, ErrInvalidHandle},
        {"replace", ENOSPC, [&](int e) { return ReplaceErrorFromErrno(e, &inside); },
         ErrShortWrite},
        {"replace", ENOENT, [&](int e) { return ReplaceErrorFromErrno(e, &nowhere); },
         ErrPathNotFound},
        {"replace", EACCES, [&](int e) { return ReplaceErrorFromErrno(e, &inside); },
         ErrAccessDenied},
        {"replace", EIO, [&](int e) { return ReplaceErrorFromErrno(e, &inside); },
         ErrGeneralFailure},
        {"output", EPIPE, [](int e) { return OutputErrorFromErrno(e, false); }, ErrBrokenPipe},
        {"output", ECONNRESET, [](int e) { return OutputErrorFromErrno(e, true); }, ErrBrokenPipe},
        {"terminal output", EIO, [](int e) { return OutputErrorFromErrno(e, true); }, ErrHungUp},
        {"terminal output", ENXIO, [](int e) { return OutputErrorFromErrno(e, true); }, ErrHungUp},
        {"output", EIO, [](int e) { return OutputErrorFromErrno(e, false); }, ErrWriteFault},
        {"output", ENXIO, [](int e) { return OutputErrorFromErrno(e, false); }, ErrGeneralFailure},
        {"output", ENOSPC, [](int e) { return OutputErrorFromErrno(e, false); }, ErrShortWrite},
        {"output", EBADF, [](int e) { return OutputErrorFromErrno(e, false); }, ErrInvalidHandle},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.map(c.error), c.expected) << c.step << ", errno " << c.error;
    }
    close(readOnly);
    close(writeOnly);
    RemoveTree(directory);
}

TEST_F(FilesTest, FailuresAnswerTheirDosNumbers) {
    mkdir((Root + "/Dir").c_str(), 0777);
    Put("Plain", "data");
    auto open = [this](const std::string& relative, uint8_t mode) {
        DosFile file;
        AssignFile(file, Root + "/" + relative);
        DosError result = OpenFileWithMode(file, 1, mode);
        if (file.IsOpen) {
            CloseFile(file);
        }
        return result;
    };
    auto closedFile = [](const std::function<DosError(DosFile&)>& operation) {
        DosFile file;
        return operation(file);
    };
    char buffer[4];
    struct Case {
        const char* what;
        std::function<DosError()> run;
        DosError expected;
    } cases[] = {
        {"missing file", [&] { return open("Missing", AccessRead); }, ErrFileNotFound},
        {"missing directory", [&] { return open("NoDir/File", AccessRead); }, ErrPathNotFound},
        {"file as directory", [&] { return open("Plain/File", AccessRead); }, ErrPathNotFound},
        {"directory for reading", [&] { return open("Dir", AccessRead); }, ErrAccessDenied},
        {"directory for writing", [&] { return open("Dir", AccessReadWrite); }, ErrAccessDenied},
        {"invalid access code", [&] { return open("Plain", 3); }, ErrInvalidFunction},
        {"erase missing", [&] { return EraseFile(Root + "/Missing"); }, ErrFileNotFound},
        {"erase directory", [&] { return EraseFile(Root + "/Dir"); }, ErrAccessDenied},
        {"rename missing", [&] { return RenameFile(Root + "/Missing", Root + "/Other"); },
         ErrFileNotFound},
        {"rename into missing directory",
         [&] { return RenameFile(Root + "/Plain", Root + "/NoDir/Plain"); }, ErrPathNotFound},
        {"close closed", [&] { return closedFile(CloseFile); }, ErrFileNotOpen},
        {"seek closed", [&] { return closedFile([](DosFile& f) { return SeekFile(f, 0); }); },
         ErrFileNotOpen},
        {"read closed",
         [&] { return closedFile([&](DosFile& f) { return ReadFile(f, buffer, 1); }); },
         ErrFileNotOpen},
        {"write closed",
         [&] { return closedFile([&](DosFile& f) { return WriteFile(f, buffer, 1); }); },
         ErrFileNotOpen},
        {"size closed",
         [&] {
             return closedFile([](DosFile& f) {
                 int32_t size;
                 return FileSize(f, size);
             });
         },
         ErrFileNotOpen},
        {"commit closed", [&] { return closedFile(CommitFile); }, ErrFileNotOpen},
        {"lock bad handle", [&] { return LockFileRegion(9999, LockAction, 0, 12); },
         ErrInvalidHandle},
        {"lock action 2", [&] { return LockFileRegion(0, 2, 0, 12); }, ErrInvalidFunction},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.what;
    }
}

TEST_F(FilesTest, TransfersAgainstTheAccessModeAreDenied) {
    Put("Plain", "data");
    char buffer[4] = {};
    DosFile reading = Opened("Plain", AccessRead);
    EXPECT_EQ(WriteFile(reading, buffer, 4), ErrAccessDenied);
    DosFile writing = Opened("Plain", AccessWrite);
    EXPECT_EQ(ReadFile(writing, buffer, 4), ErrAccessDenied);
    CloseFile(reading);
    CloseFile(writing);
    EXPECT_EQ(Read("Plain"), "data");
}

TEST_F(FilesTest, TransfersCountInRecordUnits) {
    Put("Records", "0123456789");
    DosFile file = Opened("Records", AccessReadWrite, 4);
    int32_t size = 0;
    ASSERT_EQ(FileSize(file, size), ErrNone);
    EXPECT_EQ(size, 2); // whole units only

    char buffer[12] = {};
    uint16_t moved = 99;
    ASSERT_EQ(SeekFile(file, 1), ErrNone);
    EXPECT_EQ(ReadFile(file, buffer, 1, &moved), ErrNone);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(std::string(buffer, 4), "4567");

    ASSERT_EQ(SeekFile(file, 0), ErrNone);
    EXPECT_EQ(ReadFile(file, buffer, 3, &moved), ErrShortRead);
    EXPECT_EQ(moved, 2); // 10 bytes: two whole units of the three asked

    ASSERT_EQ(SeekFile(file, 3), ErrNone);
    EXPECT_EQ(WriteFile(file, "ABCDEFGH", 2, &moved), ErrNone);
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(WriteFile(file, "IJKL", 0, &moved), ErrNone); // nothing, and no truncation
    EXPECT_EQ(moved, 0);
    ASSERT_EQ(CommitFile(file), ErrNone);
    ASSERT_EQ(FileSize(file, size), ErrNone);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(CloseFile(file), ErrNone);
    EXPECT_FALSE(file.IsOpen);
    EXPECT_EQ(Read("Records"), std::string("0123456789\0\0", 12) + "ABCDEFGH");
}

TEST_F(FilesTest, CreateTruncatesAndOpenUsesTheRecordFileMode) {
    Put("Data", "old contents");
    DosFile file;
    AssignFile(file, Root + "/DATA");
    ASSERT_EQ(CreateFile(file, 1), ErrNone);
    int32_t size = -1;
    ASSERT_EQ(FileSize(file, size), ErrNone);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(WriteFile(file, "new", 3), ErrNone);
    EXPECT_EQ(CloseFile(file), ErrNone);
    EXPECT_EQ(Read("Data"), "new"); // the existing name, found whatever its case

    FileOpenMode = AccessRead | ShareDenyNone;
    ASSERT_EQ(OpenFile(file, 1), ErrNone);
    EXPECT_EQ(WriteFile(file, "x", 1), ErrAccessDenied);
    CloseFile(file);
}

TEST_F(FilesTest, ServicesGoThroughTheTable) {
    static uint8_t seenMode;
    FileCalls.Open = [](DosFile&, uint16_t, uint8_t mode) -> DosError {
        seenMode = mode;
        return ErrLockViolation;
    };
    DosFile file;
    AssignFile(file, Root + "/Any");
    FileOpenMode = 0x42;
    EXPECT_EQ(OpenFile(file, 1), ErrLockViolation);
    EXPECT_EQ(seenMode, 0x42);
    EXPECT_EQ(OpenFileWithMode(file, 1, AccessRead), ErrLockViolation);
    EXPECT_EQ(seenMode, AccessRead);
    EXPECT_FALSE(file.IsOpen);
}

TEST_F(FilesTest, AssignKeepsAtMostTheDosNameLength) {
    DosFile file;
    AssignFile(file, std::string(100, 'N'));
    EXPECT_EQ(file.Name, std::string(MaxFileName, 'N'));
}

// A device that fails a transfer (here the process's own memory where
// nothing is mapped, which answers EIO) gives the fault of the direction,
// never 5, which the shared files' retries would wait a minute for.
TEST(DeviceFaultTest, FailedTransfersAreReadAndWriteFaults) {
    DosFile file;
    AssignFile(file, "/proc/self/mem");
    ASSERT_EQ(OpenFileWithMode(file, 1, AccessReadWrite), ErrNone);
    char buffer[4] = {};
    ASSERT_EQ(SeekFile(file, 0), ErrNone);
    EXPECT_EQ(ReadFile(file, buffer, 4), ErrReadFault);
    ASSERT_EQ(SeekFile(file, 0), ErrNone);
    EXPECT_EQ(WriteFile(file, buffer, 4), ErrWriteFault);
    CloseFile(file);
}

TEST_F(FilesTest, NegativePositionsLieBeyondTheEnd) {
    Put("Plain", "data");
    DosFile file = Opened("Plain");
    char buffer[4] = {};
    uint16_t moved = 99;
    for (int32_t position : {-1, -256, INT32_MIN}) {
        EXPECT_EQ(SeekFile(file, position), ErrNone) << position;
        EXPECT_EQ(ReadFile(file, buffer, 4, &moved), ErrShortRead) << position;
        EXPECT_EQ(moved, 0) << position;
    }
    CloseFile(file);
}

// A lock that this process holds through one opening of a file never
// refuses its own transfers through another; another process's still does.
TEST_F(FilesTest, OwnLockThroughAnotherOpeningLetsTransfersThrough) {
    Put("Shared", std::string(200, 's'));
    DosFile first = Opened("Shared");
    DosFile second = Opened("Shared");
    char buffer[50] = {};
    ASSERT_EQ(LockFileRegion(second.Handle, LockAction, 100, 100), ErrNone);
    ASSERT_EQ(SeekFile(first, 120), ErrNone);
    EXPECT_EQ(WriteFile(first, buffer, 50), ErrNone);
    ASSERT_EQ(LockFileRegion(second.Handle, UnlockAction, 100, 100), ErrNone);

    {
        ClassicLockHolder other(Root + "/Shared", 100, 100);
        ASSERT_EQ(LockFileRegion(second.Handle, LockAction, 0, 100), ErrNone);
        ASSERT_EQ(SeekFile(first, 120), ErrNone);
        EXPECT_EQ(WriteFile(first, buffer, 50), ErrLockViolation) << "another process's lock";
    }
    CloseFile(second); // lets go of its lock
    ASSERT_EQ(LockFileRegion(first.Handle, LockAction, 0, 100), ErrNone);
    CloseFile(first);
}

// A seek to where the handle stands already leaves it there; a pipe, where
// no seek can work, still refuses every seek, to its first position too.
TEST_F(FilesTest, ASeekToWhereTheHandleStandsReadsOnFromThereAndAPipeRefusesEach) {
    Put("Data", "0123456789");
    DosFile file = Opened("Data");
    char bytes[4] = {};
    ASSERT_EQ(SeekFile(file, 0), ErrNone);
    ASSERT_EQ(ReadFile(file, bytes, 4), ErrNone);
    ASSERT_EQ(SeekFile(file, 4), ErrNone);
    ASSERT_EQ(ReadFile(file, bytes, 2), ErrNone);
    EXPECT_EQ(std::string(bytes, 2), "45");
    ASSERT_EQ(SeekFile(file, 2), ErrNone);
    ASSERT_EQ(ReadFile(file, bytes, 4), ErrNone);
    ASSERT_EQ(SeekFile(file, 6), ErrNone);
    ASSERT_EQ(ReadFile(file, bytes, 4), ErrNone);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    CloseFile(file);

    ASSERT_EQ(mkfifo((Root + "/Pipe").c_str(), 0666), 0);
    DosFile pipe = Opened("Pipe");
    EXPECT_NE(SeekFile(pipe, 0), ErrNone);
    EXPECT_NE(SeekFile(pipe, 0), ErrNone);
    CloseFile(pipe);
}

// A regular file may hand out its bytes in pieces before its end (procfs
// gives whole records; FUSE file systems with direct I/O give what their
// server answers): a read moves what it asks for while the file has it, as
// DOS's does, and only the end of the file makes it short.
TEST_F(FilesTest, ARegularFileThatGivesItsBytesInPiecesIsReadWhole) {
    constexpr uint16_t Wanted = 8192;
    const char* source = "/proc/kallsyms";
    int probe = open(source, O_RDONLY | O_CLOEXEC);
    if (probe == -1) {
        GTEST_SKIP() << source << " cannot be read here";
    }
    std::vector<char> bytes(Wanted);
    ssize_t first = read(probe, bytes.data(), Wanted);
    ssize_t second = read(probe, bytes.data(), Wanted);
    close(probe);
    if (first <= 0 || first == Wanted || second <= 0) {
        GTEST_SKIP() << source << " gives no read short of its end here";
    }
    DosFile file;
    AssignFile(file, source);
    ASSERT_EQ(OpenFileWithMode(file, 1, AccessRead | OpenPlainFile), ErrNone);
    uint16_t moved = 0;
    EXPECT_EQ(ReadFile(file, bytes.data(), Wanted, &moved), ErrNone);
    EXPECT_EQ(moved, Wanted);
    CloseFile(file);
}

// A child made by fork shares the openings but is another process: the lock
// its parent took is not its own, though the parent knew its id already.
TEST_F(FilesTest, AForkedChildIsRefusedByItsParentsLock) {
    Put("Shared", std::string(200, 's'));
    DosFile first = Opened("Shared");
    DosFile second = Opened("Shared");
    char buffer[50] = {};
    ASSERT_EQ(LockFileRegion(second.Handle, LockAction, 100, 100), ErrNone);
    ASSERT_EQ(SeekFile(first, 120), ErrNone);
    ASSERT_EQ(WriteFile(first, buffer, 50), ErrNone);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        bool refused =
            SeekFile(first, 120) == ErrNone && WriteFile(first, buffer, 50) == ErrLockViolation;
        _exit(refused ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    CloseFile(second);
    CloseFile(first);
}

TEST(FullDiskTest, AShortWriteIsReportedAsSuch) {
    DosFile file;
    AssignFile(file, "/dev/full");
    ASSERT_EQ(OpenFileWithMode(file, 1, AccessWrite), ErrNone);
    uint16_t moved = 99;
    EXPECT_EQ(WriteFile(file, "data", 4, &moved), ErrShortWrite);
    EXPECT_EQ(moved, 0);
    CloseFile(file);
}

TEST_F(FilesTest, FindFirstReportsRegularFilesOnly) {
    mkdir((Root + "/Dir").c_str(), 0777);
    Put("Dir/Last.Dat", std::string(300, 'x'));
    ASSERT_EQ(mkfifo((Root + "/Pipe").c_str(), 0666), 0);
    constexpr uint8_t FilesMask = AttrReadOnly | AttrArchive; // 21h
    struct Case {
        std::string path;
        uint8_t mask;
        DosError expected;
        uint8_t attributes;
        std::string name;
    } cases[] = {
        {"\\DIR\\LAST.DAT", FilesMask, ErrNone, AttrArchive, "Last.Dat"},
        {"\\DIR", FilesMask, ErrFileNotFound, 0, ""},
        {"\\DIR", AttrDirectory, ErrNone, AttrDirectory, "Dir"},
        {"\\PIPE", FilesMask | AttrDirectory, ErrFileNotFound, 0, ""},
        {"\\DIR\\MISSING", FilesMask, ErrFileNotFound, 0, ""},
        {"\\NODIR\\LAST.DAT", FilesMask, ErrPathNotFound, 0, ""},
    };
    for (const Case& c : cases) {
        FindResult found;
        EXPECT_EQ(FindFirst(Root + c.path, c.mask, found), c.expected) << c.path;
        if (c.expected == ErrNone) {
            EXPECT_EQ(found.Attributes, c.attributes) << c.path;
            EXPECT_EQ(found.Name, c.name) << c.path;
        }
    }
    FindResult found;
    ASSERT_EQ(FindFirst(Root + "/dir/last.dat", FilesMask, found), ErrNone);
    EXPECT_EQ(found.Size, 300u);
}

TEST_F(FilesTest, FindFirstMarksFilesWeCannotWriteReadOnly) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser may write every file";
    }
    std::string path = Put("Locked", "x");
    chmod(path.c_str(), 0444);
    FindResult found;
    ASSERT_EQ(FindFirst(path, AttrReadOnly | AttrArchive, found), ErrNone);
    EXPECT_EQ(found.Attributes, AttrReadOnly | AttrArchive);
}

TEST_F(FilesTest, RenameReplacesTheTargetAndEraseRemoves) {
    Put("From", "new");
    Put("To", "old");
    EXPECT_EQ(RenameFile(Root + "\\FROM", Root + "\\TO"), ErrNone);
    EXPECT_EQ(Read("To"), "new");
    EXPECT_EQ(EraseFile(Root + "\\to"), ErrNone);
    FindResult found;
    EXPECT_EQ(FindFirst(Root + "/To", AttrArchive, found), ErrFileNotFound);
}

// A name found as written is looked up once; what this process erases or
// renames is looked up again, and a link planted under a known name is
// still refused where links are.
TEST_F(FilesTest, KnownNamesGoWithTheirFilesAndPlantedLinksAreStillRefused) {
    Put("List", "x");
    Put("Gone", "x");
    EXPECT_EQ(HostPath(Root + "\\List"), Root + "/List");
    EXPECT_EQ(HostPath(Root + "\\Gone"), Root + "/Gone");
    ASSERT_EQ(EraseFile(Root + "\\Gone"), ErrNone);
    Put("GONE", "x");
    EXPECT_EQ(HostPath(Root + "\\Gone"), Root + "/GONE");
    ASSERT_EQ(RenameFile(Root + "\\GONE", Root + "\\Moved"), ErrNone);
    Put("gone", "x");
    EXPECT_EQ(HostPath(Root + "\\Gone"), Root + "/gone");

    std::string target;
    ASSERT_EQ(FollowOwnLink(Root + "\\List", target), ErrNone);
    EXPECT_EQ(target, Root + "\\List");
    // Another process puts a link in its place.
    Put("Elsewhere", "secret");
    ASSERT_EQ(unlink((Root + "/List").c_str()), 0);
    ASSERT_EQ(symlink((Root + "/Elsewhere").c_str(), (Root + "/List").c_str()), 0);
    DosFile file;
    AssignFile(file, Root + "\\List");
    EXPECT_EQ(OpenFileWithMode(file, 1, AccessRead | OpenPlainFile), ErrAccessDenied);
    DosFile guard;
    AssignFile(guard, Root + "\\List.Lck");
    EXPECT_EQ(OpenGuardFile(guard, 1, Root + "\\List"), ErrAccessDenied);
    EXPECT_FALSE(std::filesystem::exists(Root + "/List.Lck"));
}

// A name that the files opened since have pushed out of what this process
// knows is looked up again: another process may have replaced it meanwhile
// by a name that differs in case.
TEST_F(FilesTest, ANameNoLongerKnownIsLookedUpAgain) {
    Put("Kept", "x");
    EXPECT_EQ(HostPath(Root + "\\Kept"), Root + "/Kept");
    for (int i = 0; i < 20; ++i) {
        std::string name = "Other" + std::to_string(i);
        Put(name, "x");
        DosFile file;
        AssignFile(file, Root + "\\" + name);
        ASSERT_EQ(OpenFileWithMode(file, 1, AccessRead | OpenPlainFile), ErrNone);
        ASSERT_EQ(CloseFile(file), ErrNone);
    }
    std::filesystem::rename(Root + "/Kept", Root + "/KEPT");
    EXPECT_EQ(HostPath(Root + "\\Kept"), Root + "/KEPT");
}

TEST(MemoryBlockTest, BlocksOfAnySizeAreGiven) {
    for (uint32_t size : {0u, 1u, 65535u}) {
        void* block = nullptr;
        ASSERT_EQ(AllocateBlock(block, size), ErrNone);
        EXPECT_NE(block, nullptr);
        FreeBlock(block);
    }
}

} // namespace

namespace {

// Names in a directory that other users may share: what stands there is
// opened as a plain file or refused at once, and new files never go through
// a link.
TEST_F(FilesTest, APlainFileOpenRefusesLinksPipesDevicesAndDirectoriesAtOnce) {
    Put("List", "x");
    mkdir((Root + "/Dir").c_str(), 0777);
    ASSERT_EQ(mkfifo((Root + "/Pipe").c_str(), 0666), 0);
    ASSERT_EQ(symlink((Root + "/List").c_str(), (Root + "/Link").c_str()), 0);
    const struct {
        std::string path;
        DosError expected;
    } cases[] = {
        {Root + "/List", ErrNone},         {Root + "/Link", ErrAccessDenied},
        {Root + "/Pipe", ErrAccessDenied}, {Root + "/Dir", ErrAccessDenied},
        {"/dev/null", ErrAccessDenied},    {Root + "/Missing", ErrFileNotFound},
    };
    for (const auto& c : cases) {
        for (uint8_t access : {AccessRead, AccessReadWrite}) {
            DosFile file;
            AssignFile(file, c.path);
            // A pipe without a writer would hold an open for reading and
            // writing: it must answer at once.
            EXPECT_EQ(OpenFileWithMode(file, 1, access | OpenPlainFile), c.expected) << c.path;
            CloseFile(file);
        }
    }
    // Without the bit a link is followed, as for the host files.
    DosFile followed;
    AssignFile(followed, Root + "/Link");
    EXPECT_EQ(OpenFileWithMode(followed, 1, AccessRead), ErrNone);
    CloseFile(followed);
}

TEST_F(FilesTest, ANewFileIsNeverMadeThroughALinkAndTakesItsModelsAccess) {
    std::string model = Put("Model", "m");
    ASSERT_EQ(chmod(model.c_str(), 0640), 0);
    ASSERT_EQ(symlink((Root + "/Elsewhere").c_str(), (Root + "/Dangling").c_str()), 0);
    Put("Taken", "kept");
    DosFile file;
    for (const char* name : {"Dangling", "Taken"}) {
        AssignFile(file, Root + "/" + name);
        EXPECT_EQ(CreateNewFile(file, 1, model), ErrFileExists) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(Root + "/Elsewhere"));
    EXPECT_EQ(Read("Taken"), "kept");

    AssignFile(file, Root + "/New");
    ASSERT_EQ(CreateNewFile(file, 1, model), ErrNone);
    CloseFile(file);
    struct stat info;
    ASSERT_EQ(stat((Root + "/New").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Nobody else's lock on it stops this process's writes to its new file.
    {
        ClassicLockHolder other(Root + "/New", 0, 10);
        AssignFile(file, Root + "/New");
        ASSERT_EQ(OpenFileWithMode(file, 1, AccessReadWrite), ErrNone);
        EXPECT_EQ(WriteFile(file, "x", 1), ErrLockViolation); // an opening of the name
        CloseFile(file);
        EraseFile(Root + "/New");
        ASSERT_EQ(CreateNewFile(file, 1, model), ErrNone);
        ClassicLockHolder onNew(Root + "/New", 0, 10);
        EXPECT_EQ(WriteFile(file, "x", 1), ErrNone);
        CloseFile(file);
    }

    // A model that is no regular file refuses the new file.
    AssignFile(file, Root + "/Other");
    EXPECT_EQ(CreateNewFile(file, 1, Root), ErrAccessDenied);
    EXPECT_FALSE(std::filesystem::exists(Root + "/Other"));
}

// Numbers above any process number: no process of theirs is running.
TEST_F(FilesTest, NumberedFilesAreErasedAndNothingElse) {
    for (const char* name :
         {"LAST.TMP", "LAST999999912.TMP", "last999999903_1.tmp", "LASTX.TMP", "LAST12.DAT"}) {
        Put(name, "x");
    }
    mkdir((Root + "/LAST9.TMP").c_str(), 0777);
    ASSERT_EQ(symlink((Root + "/LASTX.TMP").c_str(), (Root + "/LAST999999907.TMP").c_str()), 0);
    ASSERT_EQ(EraseNumberedFiles(Root + "\\LAST#.TMP"), ErrNone);
    for (const char* gone :
         {"LAST.TMP", "LAST999999912.TMP", "last999999903_1.tmp", "LAST999999907.TMP"}) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Root + "/" + gone)))
            << gone;
    }
    for (const char* kept : {"LASTX.TMP", "LAST12.DAT", "LAST9.TMP"}) {
        EXPECT_TRUE(std::filesystem::exists(Root + "/" + kept)) << kept;
    }
}

} // namespace
