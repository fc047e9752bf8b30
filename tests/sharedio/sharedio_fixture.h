// Test scaffolding for the shared IO module: a scripted machine with a
// chosen DOS version, the console as a model only, and file-layer wrappers
// that log lock calls and transfer attempts (with the virtual time of each)
// and can answer with scripted errors instead of the host.
#pragma once

#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "sharedio/region_lock.h"
#include "sharedio/shared_file.h"
#include "tasking/delay.h"
#include "tests/support/fault_script.h"
#include "tests/support/scripted_machine.h"
#include "tests/support/test_paths.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

struct LockCall {
    int32_t Handle = -1;
    uint8_t Action = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
};

inline FaultScript LockFaults;
inline std::vector<LockCall> LockCalls;
inline bool LockReachesHost = true; // false: a 0 answer succeeds without the host
inline FaultScript ReadFaults;
inline FaultScript WriteFaults;

inline DosError LoggedLock(int32_t handle, uint8_t action, uint32_t offset, uint32_t length) {
    LockCalls.push_back({handle, action, offset, length});
    if (DosError answer = LockFaults.Take(); answer != ErrNone) {
        return answer;
    }
    return LockReachesHost ? HostFileCalls.LockRegion(handle, action, offset, length) : ErrNone;
}

inline DosError LoggedRead(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    if (DosError answer = ReadFaults.Take(); answer != ErrNone) {
        return answer;
    }
    return HostFileCalls.Read(file, buffer, count, moved);
}

inline DosError LoggedWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    if (DosError answer = WriteFaults.Take(); answer != ErrNone) {
        return answer;
    }
    return HostFileCalls.Write(file, buffer, count, moved);
}

// Waits between the attempts of a script and after its last one (up to now):
// every gap must be either no time at all or one wait of 9 ticks, which the
// virtual clock shows as 10 or 11: the wait first lets the clock move on.
inline int CountRetryWaits(const FaultScript& script) {
    int waits = 0;
    for (size_t i = 0; i < script.AttemptTicks.size(); ++i) {
        uint32_t until =
            i + 1 < script.AttemptTicks.size() ? script.AttemptTicks[i + 1] : VirtualTicks();
        uint32_t gap = until - script.AttemptTicks[i];
        if (gap == 0) {
            continue;
        }
        EXPECT_GE(gap, 10u) << "short wait after attempt " << i + 1;
        EXPECT_LE(gap, 11u) << "long wait after attempt " << i + 1;
        ++waits;
    }
    return waits;
}

// The lines written on the screen model so far, trailing blanks dropped.
inline std::vector<std::string> ScreenLines() {
    std::vector<std::string> lines;
    int last = CursorColumn() > 1 ? CursorRow() : CursorRow() - 1;
    for (int row = 1; row <= last; ++row) {
        std::string text = ScreenRowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        lines.push_back(text);
    }
    return lines;
}

inline std::string JoinedScreen() {
    std::string joined;
    for (const std::string& line : ScreenLines()) {
        joined += line + "|";
    }
    return joined;
}

// For code that ends the program: at the end, the screen and the counts of
// lock calls, transfer attempts and waits go to stderr as one line, for the
// death test's matcher.
inline ExitHandler PreviousExitHandler = nullptr;
inline void ReportStateAtExit() {
    RestoreExitHandler(PreviousExitHandler);
    std::string waits = std::to_string(CountRetryWaits(LockFaults)) + "/" +
                        std::to_string(CountRetryWaits(ReadFaults)) + "/" +
                        std::to_string(CountRetryWaits(WriteFaults));
    std::fprintf(stderr, "[screen=%s locks=%zu reads=%zu writes=%zu waits=%s]\n",
                 JoinedScreen().c_str(), LockCalls.size(), ReadFaults.Calls(), WriteFaults.Calls(),
                 waits.c_str());
}

inline std::string ExitState(const std::string& screen, size_t locks, size_t reads, size_t writes,
                             const std::string& waits) {
    return "[screen=" + screen + " locks=" + std::to_string(locks) +
           " reads=" + std::to_string(reads) + " writes=" + std::to_string(writes) +
           " waits=" + waits + "]";
}

class SharedIOTest : public ScriptedMachineTest {
  protected:
    void SetUp() override {
        ScriptedMachineTest::SetUp();
        UseDosVersion(5, 0);
        InitConsole(-1, -1);
        UseTimerMethod(TimerMethodKind::BiosTimeOfDay);
        InitSharedIO();
        FileOpenMode = ShareDenyNone | AccessReadWrite;
        LockFaults = {};
        ReadFaults = {};
        WriteFaults = {};
        LockCalls.clear();
        LockReachesHost = true;
        FileCalls = HostFileCalls;
        FileCalls.LockRegion = LoggedLock;
        FileCalls.Read = LoggedRead;
        FileCalls.Write = LoggedWrite;
        PreviousExitHandler = InstallExitHandler(ReportStateAtExit);
        directory_ = MakeTempDirectory();
    }

    void TearDown() override {
        RestoreExitHandler(PreviousExitHandler);
        FileCalls = HostFileCalls;
        HandlesHoldStaleSize = false;
        UseMultiNode(false);
        RemoveTree(directory_);
        ScriptedMachineTest::TearDown();
    }

    // DOS function 30h answers with this version from now on.
    static void UseDosVersion(uint8_t major, uint8_t minor) {
        SetInterruptScript([major, minor](uint8_t number, Registers& regs) {
            if (number != 0x21 || regs.AH() != 0x30) {
                return false;
            }
            regs.AX = uint16_t(major | (minor << 8));
            return true;
        });
    }

    std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

    std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return PathOf(name);
    }

    std::vector<uint8_t> ReadBytes(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A shared file whose header gives recordSize and dataOffset, followed
    // by `records` records; byte i of the file holds i mod 251 after the header.
    std::string WriteSharedFile(const std::string& name, uint16_t recordSize, int32_t dataOffset,
                                int records) const {
        std::vector<uint8_t> bytes(size_t(dataOffset) + size_t(recordSize) * records);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = uint8_t(i % 251);
        }
        std::fill(bytes.begin(), bytes.begin() + SharedHeaderSize, 0);
        bytes[2] = uint8_t(recordSize);
        bytes[3] = uint8_t(recordSize >> 8);
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = uint8_t(uint32_t(dataOffset) >> (8 * i));
        }
        return WriteBytes(name, bytes);
    }

    DosFile OpenedFile(const std::string& path) const {
        DosFile file;
        AssignFile(file, path);
        EXPECT_EQ(OpenFile(file, 1), ErrNone) << path;
        return file;
    }

    std::string directory_;
};
