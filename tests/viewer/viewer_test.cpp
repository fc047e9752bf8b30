#include "viewer/viewer.h"

#include "list/list_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// The viewer reads LAST.CFG from the current directory: every test runs in
// a directory of its own, with the list in its subdirectory "list".
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Directory = MakeTempDirectory();
        List = std::filesystem::path(Directory) / "list";
        std::filesystem::create_directory(List);
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Directory);
        ListDirectory.clear();
        InitConsole(-1, -1);
    }
    void TearDown() override {
        std::filesystem::current_path(Previous);
        ListDirectory.clear();
        RemoveTree(Directory);
    }
    std::vector<std::string> ListFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(List)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Directory;
    std::filesystem::path List;
    std::filesystem::path Previous;
};

TEST_F(ViewerTest, WithoutLastCfgOnlyTheMessageIsShown) {
    RunViewer();
    EXPECT_EQ(Trimmed(ScreenRowText(2)), "The LAST.CFG file is not in correct directory or other");
    EXPECT_EQ(Trimmed(ScreenRowText(8)), "");
    EXPECT_FALSE(DirectWrites);
    EXPECT_TRUE(ListFiles().empty());
}

TEST_F(ViewerTest, AnExistingListIsShownAndLeftAsItWas) {
    WriteBytes("LAST.CFG", List.string() + "\r\n");
    const std::string list = "      Ann  Town\r\n      Bob  City\r\n";
    WriteBytes(List / "LAST.DAT", list);
    RunViewer();
    EXPECT_EQ(Trimmed(ScreenRowText(8)), "      Ann  Town");
    EXPECT_EQ(ScreenCell(7, 8).Attr, 5);
    EXPECT_EQ(Trimmed(ScreenRowText(9)), "      Bob  City");
    EXPECT_EQ(ScreenCell(7, 9).Attr, 6);
    EXPECT_EQ(Trimmed(ScreenRowText(21)), "           Please wait a sec...");
    // No lock file, no temporary file, not a byte changed.
    EXPECT_EQ(ListFiles(), std::vector<std::string>{"LAST.DAT"});
    EXPECT_EQ(ReadBytes(List / "LAST.DAT"), list);
}

TEST_F(ViewerTest, AMissingListIsCreatedAsOneLineOfSixSpaces) {
    WriteBytes("LAST.CFG", List.string() + "\r\n");
    RunViewer();
    EXPECT_EQ(ReadBytes(List / "LAST.DAT"), "      \r\n");
    EXPECT_EQ(ScreenCell(1, 8).Attr, 5);
    EXPECT_EQ(ScreenCell(1, 9).Attr, StartAttribute);
    EXPECT_EQ(Trimmed(ScreenRowText(9)), "");
}

TEST_F(ViewerTest, AListDirectoryThatDoesNotExistEndsWithError3) {
    WriteBytes("LAST.CFG", (List / "missing").string() + "\r\n");
    EXPECT_EXIT(RunViewer(), ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(std::filesystem::exists(List / "missing"));
}

} // namespace
