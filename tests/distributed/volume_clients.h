// The board's files on one GlusterFS volume seen through its clients
// (glusterfs_volume.sh mounts them and names them in LASTCALLERS_CLIENT_A,
// _B and _C): a sample board per test, the built recorder started through
// any client, the list read through a client or on the server's brick.
#pragma once

#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

constexpr int ListLength = 10;

inline void SleepMicroseconds(long microseconds) {
    timespec pause{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

inline long MicrosecondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
}

inline std::string Numbered(std::string prefix, long n) {
    return prefix + std::to_string(n);
}

// The caller's name as the list shows it (column 7 on, up to the padding).
inline std::string NameOf(const std::string& line) {
    std::string name = ListedField(line, NameField);
    return name.substr(0, name.find(' '));
}

// A recorder ends within its bounded waits (about 23 seconds for LAST.DAT,
// as long again for the user file), and on a file system that stops
// answering within the README's bound of a run on it; one still running
// after this long is held by the file system.
constexpr int RecorderEndSeconds = 90;

inline std::string KernelWaitOf(pid_t pid) {
    std::string where = ReadBytes("/proc/" + std::to_string(pid) + "/wchan");
    return where + "\n" + ReadBytes("/proc/" + std::to_string(pid) + "/stack");
}

// The recorder's exit status, or -1 with where in the kernel it sits when
// it has not ended within RecorderEndSeconds.
inline int WaitForRecorder(pid_t recorder, std::string& held) {
    for (int waited = 0; waited < RecorderEndSeconds * 100; ++waited) {
        int status = 0;
        if (waitpid(recorder, &status, WNOHANG) == recorder) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        SleepMicroseconds(10000);
    }
    held = KernelWaitOf(recorder);
    return -1;
}

inline std::vector<std::string> RecorderArgs(const std::string& name) {
    return {BuiltProgram("recorder"), name, "1", "2", "0", "1"};
}

class VolumeClients : public ::testing::Test {
  protected:
    static constexpr int Clients = 3;
    // Where a list is read on the server's brick rather than through a client.
    static constexpr int Server = -1;

    void SetUp() override {
        const char* mounts[Clients] = {std::getenv("LASTCALLERS_CLIENT_A"),
                                       std::getenv("LASTCALLERS_CLIENT_B"),
                                       std::getenv("LASTCALLERS_CLIENT_C")};
        if (mounts[0] == nullptr || mounts[1] == nullptr) {
            GTEST_SKIP() << "no GlusterFS clients named (run through glusterfs_volume.sh)";
        }
        const std::string name = TestName();
        for (int client = 0; client < Clients; ++client) {
            if (mounts[client] != nullptr) {
                mount[client] = mounts[client];
                bbs[client] = mount[client] + "/" + name;
            }
        }
        ProgramRun made = RunProgram(
            {BuiltProgram("make_sample_bbs"), bbs[0], "--relative", "--nodes", "8"}, mount[0]);
        ASSERT_EQ(made.Status, 0) << made.Output;
    }

    static std::string TestName() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // Starts a recorder through client (0, 1 or 2), its output kept for the
    // failure messages.
    pid_t Start(int client, const std::string& name) {
        return StartProgram(RecorderArgs(name), bbs[client], OutputPath(name));
    }
    // On this machine's disk, where a fault of the volume cannot lose it.
    std::string OutputPath(const std::string& name) {
        outputs.push_back(OutputDirectory() + "/" + name + ".out");
        return outputs.back();
    }
    static std::string OutputDirectory() {
        static const std::string directory = [] {
            if (const char* given = std::getenv("LASTCALLERS_OUTPUTS")) {
                return std::string(given);
            }
            std::string made = "/tmp/lastcallers-outputs.XXXXXX";
            return mkdtemp(made.data()) != nullptr ? made : std::string("/tmp");
        }();
        return directory;
    }
    // Where the list is looked at: through client 0, 1 or 2, or on the
    // server's brick (Server; through client A when the brick is not named).
    std::string ListPath(int view) const {
        const char* brick = std::getenv("LASTCALLERS_BRICK");
        if (view == Server && brick != nullptr) {
            return std::string(brick) + "/" + TestName() + "/LAST.DAT";
        }
        return bbs[view == Server ? 0 : view] + "/LAST.DAT";
    }
    // The list read in view; a last line without its CR LF is kept with what
    // it has.
    std::vector<std::string> Lines(int view) const {
        std::string list;
        // A stale handle reads nothing; the client looks the name up again
        // once its entry has timed out.
        for (int attempt = 0; attempt < 20 && list.empty(); ++attempt) {
            if (attempt > 0) {
                SleepMicroseconds(100000);
            }
            list = ReadBytes(ListPath(view));
        }
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = std::min(list.find("\r\n", start), list.size());
            lines.push_back(list.substr(start, end - start));
            start = end + 2;
        }
        if (!list.empty() &&
            list.substr(list.size() - std::min<size_t>(2, list.size())) != "\r\n") {
            lines.back() += "(unterminated)";
        }
        return lines;
    }
    // A whole list of callers: ten lines, each ended by CR LF, each a name
    // after the six leading spaces.
    void ExpectWholeList(int view) {
        std::vector<std::string> lines = Lines(view);
        ASSERT_EQ(lines.size(), size_t(ListLength));
        for (const std::string& line : lines) {
            ASSERT_EQ(line.rfind("      ", 0), 0u) << line;
            ASSERT_FALSE(NameOf(line).empty()) << line;
            ASSERT_EQ(line.find("(unterminated)"), std::string::npos) << line;
        }
    }
    std::set<std::string> Listed(int view) const {
        std::set<std::string> names;
        for (const std::string& line : Lines(view)) {
            names.insert(NameOf(line));
        }
        return names;
    }
    std::string OutputsOf(const std::vector<std::string>& names) const {
        std::string all;
        for (const std::string& name : names) {
            all += name + ": " + ReadBytes(OutputDirectory() + "/" + name + ".out") + "\n";
        }
        return all;
    }
    void FillList() {
        for (int caller = 1; caller <= ListLength; ++caller) {
            std::string held;
            ASSERT_EQ(WaitForRecorder(Start(caller % 2, Numbered("FILL", caller)), held), 0)
                << held;
        }
    }

    // The volume has GlusterFS's default options, not the README's: the
    // clients' caches may show an older list for a while, and a recorder
    // may give up with its report, but none may end 0 unrecorded.
    const bool defaultOptions = std::getenv("LASTCALLERS_DEFAULT_OPTIONS") != nullptr;
    std::string mount[Clients];
    std::string bbs[Clients];
    std::vector<std::string> outputs;
};
