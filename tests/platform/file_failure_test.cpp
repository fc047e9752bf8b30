// What the file layer keeps of its last failure for the BBS's log: the step,
// the file's whole path and the system's reason (or the layer's own).
#include "platform/files/dos_file.h"
#include "platform/files/file_failure.h"
#include "platform/files/host_files.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char real[PATH_MAX];
        std::string made = MakeTempDirectory();
        Root = realpath(made.c_str(), real) != nullptr ? real : made;
        ForgetFileFailure();
    }
    void TearDown() override {
        FileCalls = HostFileCalls;
        ForgetFileFailure();
        RemoveTree(Root);
    }

    DosError Open(const std::string& name, uint8_t mode) {
        DosFile file;
        AssignFile(file, name);
        DosError error = OpenFileWithMode(file, 1, mode);
        if (file.IsOpen) {
            CloseFile(file);
        }
        return error;
    }

    std::string Root;
};

TEST_F(FileFailureTest, EachFailureNamesItsStepPathAndReason) {
    mkdir((Root + "/Dir").c_str(), 0777);
    std::ofstream(Root + "/Plain") << "data";
    symlink("Plain", (Root + "/Link").c_str());
    struct Case {
        const char* what;
        std::function<DosError()> run;
        DosError answer;
        std::string text;
    } cases[] = {
        {"missing file", [&] { return Open(Root + "/Missing", AccessRead); }, ErrFileNotFound,
         "opening " + Root + "/Missing: No such file or directory"},
        {"a file on the way", [&] { return Open(Root + "/Plain/File", AccessRead); },
         ErrPathNotFound, "opening " + Root + "/Plain/File: Not a directory"},
        {"a directory", [&] { return Open(Root + "/Dir", AccessRead); }, ErrAccessDenied,
         "opening " + Root + "/Dir: a directory"},
        {"a link where a plain file must be",
         [&] { return Open(Root + "/Link", AccessRead | OpenPlainFile); }, ErrAccessDenied,
         "opening " + Root + "/Link: a symbolic link"},
        {"a guard file where no directory is",
         [&] {
             DosFile guard;
             AssignFile(guard, Root + "/NoDir/LAST.LCK");
             return OpenGuardFile(guard, 1, Root + "/NoDir/LAST.DAT");
         },
         ErrPathNotFound, "creating " + Root + "/NoDir/LAST.LCK: No such file or directory"},
        {"a new file for a model that is no file",
         [&] {
             DosFile file;
             AssignFile(file, Root + "/LAST1.TMP");
             return CreateNewFile(file, 1, Root + "/Dir");
         },
         ErrAccessDenied, "writing " + Root + "/Dir: not a regular file"},
        // A full disk: the write falls short (101), and the log says why.
        {"a full disk",
         [&] {
             DosFile full;
             AssignFile(full, "/dev/full");
             if (DosError error = OpenFileWithMode(full, 1, AccessWrite); error != ErrNone) {
                 return error;
             }
             DosError error = WriteFile(full, "x", 1);
             CloseFile(full);
             return error;
         },
         ErrShortWrite, "writing /dev/full: No space left on device"},
        {"a rename from nothing", [&] { return RenameFile(Root + "/Missing", Root + "/Other"); },
         ErrFileNotFound, "renaming " + Root + "/Missing: No such file or directory"},
        // A volume that fails the directory's sync after the list's rename.
        {"a directory's sync the device fails",
         [&] {
             FileCalls.SyncDirectory = [](std::string_view) { return DosErrorFromErrno(EIO); };
             DosError error = SyncFileDirectory(Root + "/LAST.DAT");
             FileCalls = HostFileCalls;
             return error;
         },
         ErrGeneralFailure, "syncing the directory of " + Root + "/LAST.DAT: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.run(), c.answer);
        EXPECT_EQ(FileFailureText(c.answer), c.text);
    }
}

TEST_F(FileFailureTest, ARelativeNameIsMadeWhole) {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Root);
    EXPECT_EQ(Open("Missing", AccessRead), ErrFileNotFound);
    EXPECT_EQ(FileFailureText(ErrFileNotFound),
              "opening " + Root + "/Missing: No such file or directory");
    std::filesystem::current_path(previous);
}

// The text belongs to the answer it came with: an error that no service of
// the layer answered last has no text, and calls that succeed keep it.
TEST_F(FileFailureTest, OnlyTheAnswerOfTheLastFailureHasAText) {
    EXPECT_EQ(FileFailureText(ErrFileNotFound), "");
    EXPECT_EQ(Open(Root + "/Missing", AccessRead), ErrFileNotFound);
    std::ofstream(Root + "/Plain") << "data";
    EXPECT_EQ(Open(Root + "/Plain", AccessRead), ErrNone);
    EXPECT_NE(FileFailureText(ErrFileNotFound), "");
    EXPECT_EQ(FileFailureText(ErrAccessDenied), "");
    EXPECT_EQ(FileFailureText(ErrNone), "");

    NoteFileFailure(ErrPathNotFound, "naming", "/a/long/name", "too long");
    EXPECT_EQ(FileFailureText(ErrFileNotFound), "");
    EXPECT_EQ(FileFailureText(ErrPathNotFound), "naming /a/long/name: too long");
}

TEST_F(FileFailureTest, ALockHeldElsewhereIsSaidSo) {
    std::ofstream(Root + "/Locked") << "data";
    DosFile first, second;
    AssignFile(first, Root + "/Locked");
    AssignFile(second, Root + "/Locked");
    ASSERT_EQ(OpenFileWithMode(first, 1, AccessReadWrite), ErrNone);
    ASSERT_EQ(OpenFileWithMode(second, 1, AccessReadWrite), ErrNone);
    ASSERT_EQ(LockFileRegion(first.Handle, LockAction, 0, 12), ErrNone);
    // Two opens conflict as two processes' do.
    EXPECT_EQ(LockFileRegion(second.Handle, LockAction, 0, 12), ErrLockViolation);
    EXPECT_EQ(FileFailureText(ErrLockViolation),
              "locking " + Root + "/Locked: locked by another process");
    EXPECT_EQ(WaitLockFileRegion(second.Handle, 0, 12, 1), ErrLockViolation);
    CloseFile(second);
    EXPECT_EQ(FileFailureText(ErrLockViolation),
              "waiting for the lock of " + Root + "/Locked: locked by another process");
    CloseFile(first);
}

} // namespace
