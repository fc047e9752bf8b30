// The recorder's main flow in-process on a sample BBS, with the files of the
// root directory redirected into the test's own directory: without LAST.CFG
// the list lives in "\LAST.DAT", the root of the current drive.
#include "list/list_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "recorder/recorder.h"
#include "tests/support/fault_script.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string RootDirectory;          // stands in for the root of the drive
std::vector<std::string> RootNames; // root-directory names the program used

// "\NAME" (a name in the root directory) goes to RootDirectory instead.
std::string Redirected(std::string_view name) {
    if (name.size() > 1 && name[0] == '\\' && name.find_first_of("\\/", 1) == name.npos) {
        RootNames.emplace_back(name);
        return RootDirectory + "/" + std::string(name.substr(1));
    }
    return std::string(name);
}

DosError OpenInRoot(DosFile& file, uint16_t unit, uint8_t mode) {
    file.Name = Redirected(file.Name);
    return HostFileCalls.Open(file, unit, mode);
}
DosError CreateInRoot(DosFile& file, uint16_t unit) {
    file.Name = Redirected(file.Name);
    return HostFileCalls.Create(file, unit);
}
DosError RenameInRoot(std::string_view from, std::string_view to) {
    return HostFileCalls.Rename(Redirected(from), Redirected(to));
}
DosError EraseInRoot(std::string_view name) {
    return HostFileCalls.Erase(Redirected(name));
}
// The list's other files are named after the file that the list's name
// stands for, which is redirected here.
DosError FollowInRoot(std::string_view name, std::string& target) {
    return HostFileCalls.FollowLink(Redirected(name), target);
}

TEST(RecorderFlow, WithoutListConfigTheListLivesInTheRootDirectory) {
    std::string directory = MakeTempDirectory();
    RootDirectory = directory + "/root";
    std::filesystem::create_directory(RootDirectory);
    std::string bbs = directory + "/bbs";
    std::string make = BuiltProgram("make_sample_bbs") + " " + bbs + " --no-last-cfg >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(bbs);

    FileCalls = HostFileCalls;
    FileCalls.Open = OpenInRoot;
    FileCalls.Create = CreateInRoot;
    FileCalls.Rename = RenameInRoot;
    FileCalls.Erase = EraseInRoot;
    FileCalls.FollowLink = FollowInRoot;
    InitConsole(-1, -1); // no keyboard: the Enter after the message is taken at once
    SetCommandTail("SYSOP 08:00 2400 1 2");
    StartRecorder();
    RunRecorder();
    FileCalls = HostFileCalls;
    std::filesystem::current_path(previous);

    EXPECT_EQ(ListDirectory, "");
    EXPECT_EQ(ListFilePath(), "\\LAST.DAT");
    EXPECT_NE(std::find(RootNames.begin(), RootNames.end(), "\\LAST.DAT"), RootNames.end());
    std::string list = ReadBytes(RootDirectory + "/LAST.DAT");
    std::string nineEmpty;
    for (int i = 0; i < 9; ++i) {
        nineEmpty += "\r\n";
    }
    EXPECT_EQ(list.substr(0, 18), nineEmpty);
    EXPECT_EQ(list.substr(18, 43), "      SYSOP                 Springfield, IL");
    EXPECT_TRUE(ListTempFiles(RootDirectory).empty());
    EXPECT_TRUE(std::filesystem::exists(RootDirectory + "/LAST.LCK"));
    EXPECT_FALSE(std::filesystem::exists(bbs + "/LAST.DAT"));
    RemoveTree(directory);
}

FaultScript UserFileOpens;

DosError ScriptedUserFileOpen(DosFile& file, uint16_t unit, uint8_t mode) {
    if (DosError answer = UserFileOpens.TakeFor(file.Name); answer != ErrNone) {
        return answer;
    }
    return HostFileCalls.Open(file, unit, mode);
}

// "Cannot open config file" ends with 0 for a user file that is not there,
// and with 31 when the file system answered the open with a failure of its
// own, so that the BBS can tell that the caller was not recorded.
TEST(RecorderFlow, AUserFileOnAFailedFileSystemEndsWith31) {
    std::string directory = MakeTempDirectory();
    std::string bbs = directory + "/bbs";
    std::string make = BuiltProgram("make_sample_bbs") + " " + bbs + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(bbs);
    const std::pair<DosError, int> cases[] = {
        {ErrFileNotFound, 0}, {ErrAccessDenied, 0}, {ErrGeneralFailure, 31}};
    for (const auto& [answer, status] : cases) {
        EXPECT_EXIT(
            {
                UserFileOpens = FaultScript{};
                UserFileOpens.Answers = {answer};
                UserFileOpens.NameEnding = "USER.SL2";
                FileCalls = HostFileCalls;
                FileCalls.Open = ScriptedUserFileOpen;
                InitConsole(-1, -1);
                SetCommandTail("SYSOP 08:00 2400 1 2");
                StartRecorder();
                RunRecorder();
                Halt(0);
            },
            ::testing::ExitedWithCode(status), "")
            << "answer " << answer;
    }
    EXPECT_FALSE(std::filesystem::exists(bbs + "/LAST.DAT"));
    std::filesystem::current_path(previous);
    RemoveTree(directory);
}

} // namespace
