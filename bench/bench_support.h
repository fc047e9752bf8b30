// What the benchmarks share: the built programs, a sample BBS, running a
// program on a pseudo-terminal with keys typed ahead, many programs started
// at once, and medians.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string BuiltProgram(const std::string& folder, const std::string& name) {
    return std::string(LASTCALLERS_BINARY_DIR) + "/" + folder + "/" + name;
}

inline std::string MakeBenchDirectory() {
    std::string pattern = "/tmp/lastcallers-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

inline void RemoveBenchDirectory(const std::string& path) {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
}

// Writes a sample BBS into directory (LAST.DAT beside it); options as for
// make_sample_bbs.
inline void MakeSampleBbs(const std::string& directory, const std::string& options = "") {
    std::string command = BuiltProgram("tools", "make_sample_bbs") + " '" + directory + "' " +
                          options + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "make_sample_bbs failed\n");
        std::exit(1);
    }
}

// The machine's load averages (1, 5 and 15 minutes) as /proc/loadavg gives
// them, to print beside every figure: a busy machine pulls ratios towards 1.
inline std::string MachineLoad() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load " + one + " " + five + " " + fifteen;
}

// Node directories bbs/NODE1 ... bbs/NODE<nodes> of a sample BBS made with
// --nodes <nodes>: each with the BBS's LAST.CFG and its CONFIG.SL2 naming
// that node, so that they share the data directory and the list as the
// nodes of one BBS do. Returns their paths.
inline std::vector<std::string> MakeNodeDirectories(const std::string& bbs, int nodes) {
    std::ifstream configIn(bbs + "/CONFIG.SL2", std::ios::binary);
    std::string config((std::istreambuf_iterator<char>(configIn)), {});
    std::ifstream lastCfgIn(bbs + "/LAST.CFG", std::ios::binary);
    std::string lastCfg((std::istreambuf_iterator<char>(lastCfgIn)), {});
    constexpr size_t NodeNumberOffset = 57;
    if (config.size() < NodeNumberOffset + 2 || lastCfg.empty()) {
        std::fprintf(stderr, "no sample BBS in %s\n", bbs.c_str());
        std::exit(1);
    }
    std::vector<std::string> directories;
    for (int node = 1; node <= nodes; ++node) {
        std::string directory = bbs + "/NODE" + std::to_string(node);
        if (mkdir(directory.c_str(), 0755) != 0) {
            std::perror("mkdir");
            std::exit(1);
        }
        config[NodeNumberOffset] = char(node & 0xff);
        config[NodeNumberOffset + 1] = char(node >> 8);
        std::ofstream(directory + "/CONFIG.SL2", std::ios::binary) << config;
        std::ofstream(directory + "/LAST.CFG", std::ios::binary) << lastCfg;
        directories.push_back(directory);
    }
    return directories;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double CpuSecondsOf(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct PtyRun {
    int Status = -1;  // exit status, or 128 + signal
    double Wall = 0;  // seconds from fork to the end
    double Cpu = 0;   // user + system seconds of the program
    size_t Bytes = 0; // what it sent to the terminal
    long Wakeups = 0; // voluntary context switches: how often it slept and woke
    std::string Output;
};

// Runs argv in directory on a new 80x25 pseudo-terminal. typedAhead is in the
// terminal's input before the program starts; keyAfter (seconds, 0 for
// none) types lateKey after that long. Environment: TERM=xterm plus extra.
inline PtyRun RunOnPty(const std::vector<std::string>& argv, const std::string& directory,
                       const std::string& typedAhead, double keyAfter = 0,
                       const std::string& lateKey = "",
                       const std::vector<std::string>& extra = {}) {
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    auto start = std::chrono::steady_clock::now();
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        setenv("TERM", "xterm", 1);
        for (const std::string& setting : extra) {
            putenv(const_cast<char*>(setting.c_str()));
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    PtyRun run;
    if (child < 0) {
        std::perror("forkpty");
        return run;
    }
    if (!typedAhead.empty() && write(master, typedAhead.data(), typedAhead.size()) < 0) {
        std::perror("write");
    }
    bool keySent = keyAfter <= 0;
    char buffer[4096];
    for (;;) {
        if (!keySent && SecondsSince(start) >= keyAfter) {
            keySent = write(master, lateKey.data(), lateKey.size()) >= 0;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(master, &readable);
        timeval pause = {0, 20000};
        int ready = select(master + 1, &readable, nullptr, nullptr, &pause);
        if (ready > 0) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                break; // EIO once the program and its terminal are gone
            }
            run.Output.append(buffer, size_t(got));
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
    }
    int status = 0;
    rusage usage = {};
    wait4(child, &status, 0, &usage);
    run.Wall = SecondsSince(start);
    run.Cpu = CpuSecondsOf(usage);
    run.Wakeups = usage.ru_nvcsw;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Bytes = run.Output.size();
    close(master);
    return run;
}

// The recorder command line of the benchmarks, for one caller.
inline std::vector<std::string> BenchRecorder() {
    return {BuiltProgram("recorder", "recorder"), "BENCH", "12:34", "33600", "10", "100"};
}

// Records ten callers on a pseudo-terminal, so that every later run rewrites
// a full list; the bytes the last run sent to the terminal.
inline size_t FillList(const std::string& bbs) {
    size_t screenBytes = 0;
    for (int i = 0; i < 10; ++i) {
        PtyRun run = RunOnPty(BenchRecorder(), bbs, "x");
        if (run.Status != 0) {
            std::fprintf(stderr, "recorder ended with %d\n", run.Status);
            std::exit(1);
        }
        screenBytes = run.Bytes;
    }
    return screenBytes;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// How a batch of programs started at once ended.
struct Batch {
    double Wall = 0; // until the last one was done
    int Recorded = 0;
    int Busy = 0; // status 2: LAST.DAT stayed locked for the whole wait
    int Other = 0;
    double Cpu = 0; // user and system time of all of them, fork and exec included
};

// Starts count copies of argv at once, the i-th in directories[i % size],
// input and output at /dev/null (so every key wait ends at once), and waits
// for them all.
inline Batch StartAtOnce(const std::vector<std::string>& argv,
                         const std::vector<std::string>& directories, int count) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    rusage before;
    getrusage(RUSAGE_CHILDREN, &before);
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const std::string& directory = directories[size_t(i) % directories.size()];
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(directory.c_str()) != 0) {
                _exit(126);
            }
            execv(args[0], args.data());
            _exit(127);
        }
        children.push_back(child);
    }
    Batch batch;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        (code == 0 ? batch.Recorded : code == 2 ? batch.Busy : batch.Other)++;
    }
    batch.Wall = SecondsSince(start);
    rusage after;
    getrusage(RUSAGE_CHILDREN, &after);
    batch.Cpu = CpuSecondsOf(after) - CpuSecondsOf(before);
    return batch;
}
