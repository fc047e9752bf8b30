// A host BBS in a temporary directory for the host-data tests: the test runs
// in ROOT/cwd (the current directory is restored afterwards), DUZEV is unset,
// and the modules start as the recorder starts them. At every end of the
// program the state of the host files and the console's rows are written to
// standard error, so death tests can match what the program showed and left.
#pragma once

#include "hostdata/host_config.h"
#include "hostdata/node_files.h"
#include "hostdata/user_file.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "sharedio/region_lock.h"
#include "sharedio/shared_file.h"
#include "tests/support/scripted_machine.h"
#include "tests/support/test_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutInt16(Bytes& bytes, size_t offset, int32_t value) {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

inline void PutInt32(Bytes& bytes, size_t offset, int64_t value) {
    for (int byte = 0; byte < 4; ++byte) {
        bytes[offset + byte] = uint8_t(value >> (8 * byte));
    }
}

inline void PutText(Bytes& bytes, size_t offset, const std::string& text) {
    bytes[offset] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + offset + 1);
}

struct ConfigFields {
    int16_t Node = 1;
    int16_t Nodes = 2;
    int16_t Version = 200;
    std::string DataDirectory = {}; // prefix of USER.SL2 and NODES.SL2, as stored
    std::string ChatDirectory = {};
    int32_t CurrentUserRecord = 1;
    uint8_t TimerMethod = 0;
    size_t Size = ConfigRecordSize;
};

inline void WriteConfigFile(const std::string& path, const ConfigFields& fields) {
    Bytes record(std::max<size_t>(fields.Size, ConfigRecordSize), 0);
    PutInt16(record, ConfigNodeNumberOffset, fields.Node);
    PutInt16(record, ConfigNodeCountOffset, fields.Nodes);
    PutInt16(record, ConfigVersionOffset, fields.Version);
    PutText(record, ConfigDataDirectoryOffset, fields.DataDirectory);
    PutText(record, ConfigChatDirectoryOffset, fields.ChatDirectory);
    PutInt32(record, ConfigCurrentUserRecordOffset, fields.CurrentUserRecord);
    record[ConfigTimerMethodOffset] = fields.TimerMethod;
    record.resize(fields.Size);
    WriteBytes(path, record);
}

// Opens of existing files and their modes, and the attribute masks of the
// searches, taken through the file layer's seam.
inline int OpenCalls = 0;
inline std::vector<uint8_t> OpenModes;
inline std::vector<uint8_t> SearchMasks;

inline DosError CountingOpen(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    ++OpenCalls;
    OpenModes.push_back(mode);
    return HostFileCalls.Open(file, recordUnit, mode);
}

inline DosError RecordingFindFirst(std::string_view path, uint8_t mask, FindResult& found) {
    SearchMasks.push_back(mask);
    return HostFileCalls.FindFirst(path, mask, found);
}

inline void ReportStateAtEnd() {
    for (int row = 1; row <= ScreenRows; ++row) {
        std::string text = ScreenRowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) {
            std::fprintf(stderr, "screen: %s\n", text.c_str());
        }
    }
    std::fprintf(stderr, "opens=%d config=%d nodes=%d chat=%d user=%d\n", OpenCalls,
                 HostData.HostFileOpen[HostConfig], HostData.HostFileOpen[HostNodes],
                 HostData.HostFileOpen[HostChat], UserFileData.UserFile.IsOpen);
}

class HostDataTest : public ScriptedMachineTest {
  protected:
    void SetUp() override {
        ScriptedMachineTest::SetUp();
        Root = MakeTempDirectory();
        Cwd = Root + "/cwd";
        std::filesystem::create_directory(Cwd);
        SavedCwd = std::filesystem::current_path();
        std::filesystem::current_path(Cwd);
        unsetenv("DUZEV");
        FileCalls = HostFileCalls;
        FileCalls.Open = CountingOpen;
        FileCalls.FindFirst = RecordingFindFirst;
        OpenCalls = 0;
        OpenModes.clear();
        SearchMasks.clear();
        InitConsole(-1, -1);
        RestoreExitHandler(nullptr); // a fresh chain for every test
        InstallExitHandler(ReportStateAtEnd);
        InitSharedIO();
        InitHostData();
        InitUserFile();
    }

    void TearDown() override {
        CloseUserFile();
        CloseHostData();
        FileCalls = HostFileCalls;
        std::filesystem::current_path(SavedCwd);
        unsetenv("DUZEV");
        RemoveTree(Root);
        ScriptedMachineTest::TearDown();
    }

    // A directory under ROOT, created, with its path.
    std::string MakeDirectory(const std::string& name) {
        std::string path = Root + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }

    std::string Root;
    std::string Cwd;
    std::filesystem::path SavedCwd;
};
