// A list directory of its own for every test, the console as a model only,
// and the files read and written byte for byte.
#pragma once

#include "list/list_files.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

inline std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Lines ended by CR LF.
inline std::string CrLfLines(std::initializer_list<std::string> lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\r\n";
    }
    return bytes;
}

class ListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Directory = MakeTempDirectory();
        ListDirectory = Directory;
        FileCalls = HostFileCalls;
        InitConsole(-1, -1);
    }
    void TearDown() override {
        FileCalls = HostFileCalls;
        ListDirectory.clear();
        RemoveTree(Directory);
    }

    std::string ListPath() const { return Directory + "/LAST.DAT"; }
    std::string TempPath() const { return Directory + "/LAST.TMP"; }
    std::string LockPath() const { return Directory + "/LAST.LCK"; }

    std::string Directory;
};
