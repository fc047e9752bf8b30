// A list directory of its own for every test, the console as a model only,
// and the files read and written byte for byte.
#pragma once

#include "list/list_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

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
    // No temporary file of a rewrite is left in the list's directory.
    bool NoTempFiles() const { return ListTempFiles(Directory).empty(); }
    std::string LockPath() const { return Directory + "/LAST.LCK"; }

    std::string Directory;
};
