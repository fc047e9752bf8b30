// System calls and terminal traffic. On a sample BBS with a full list, each
// on a pseudo-terminal with a key typed ahead:
// - strace -c -f of one recording run, of one viewer run, and of the
//   plain C reference of recording_run (reference_recording: the same
//   durable work, libc only), with the machine's load;
// - the calls of the locked part of a recording (after LAST.LCK's lock is
//   taken, before it is let go), the recorder's against the reference's;
// - the bytes and write() calls that the screen costs on the terminal: the
//   viewer against ncurses drawing the same 80x25 screen (ncurses_screen),
//   both in a UTF-8 locale; the viewer also with raw code page 437.
//
// Usage: terminal_cost   (needs strace)
#include "bench/bench_support.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

const char* const SummaryCalls[] = {"read",  "write",  "openat",  "newfstatat",   "getdents64",
                                    "lseek", "fcntl",  "pread64", "mmap",         "mprotect",
                                    "fsync", "rename", "ioctl",   "rt_sigaction", "total"};

// Calls per system call from a strace -c summary.
std::map<std::string, long> ReadSummary(const std::string& path) {
    std::map<std::string, long> calls;
    std::ifstream summary(path);
    for (std::string line; std::getline(summary, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) {
            continue;
        }
        // % time, seconds, usecs/call, calls, [errors,] name; a rename
        // relative to a directory's descriptor counts as a rename
        std::string name = words.back();
        if (name == "renameat" || name == "renameat2") {
            name = "rename";
        }
        calls[name] += std::atol(words[3].c_str());
    }
    return calls;
}

// Writes to the pseudo-terminal through any descriptor (the programs may
// write through a descriptor of their own on it); strace -y names each
// descriptor's file.
int CountWritesToTerminal(const std::string& tracePath) {
    std::ifstream trace(tracePath);
    int writes = 0;
    for (std::string line; std::getline(trace, line);) {
        bool write =
            line.find("write(") != std::string::npos || line.find("writev(") != std::string::npos;
        writes += write && line.find("</dev/pts/") != std::string::npos;
    }
    return writes;
}

// Calls between taking LAST.LCK's write lock and letting it go (its unlock,
// or the close of its descriptor, which lets it go as well), from a trace
// of strace -y (which names each descriptor's file); -1 when none was seen.
int CountLockedCalls(const std::string& tracePath) {
    std::ifstream trace(tracePath);
    bool locked = false;
    int calls = 0;
    for (std::string line; std::getline(trace, line);) {
        bool onLockFile = line.find("LAST.LCK>") != std::string::npos;
        bool onLock = onLockFile && line.find("fcntl(") != std::string::npos;
        bool closed = onLockFile && line.find(" close(") != std::string::npos;
        if (!locked) {
            locked = onLock && line.find("F_WRLCK") != std::string::npos;
        } else if ((onLock && line.find("F_UNLCK") != std::string::npos) || closed) {
            return calls;
        } else {
            ++calls;
        }
    }
    return -1;
}

bool Built(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

} // namespace

int main() {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "strace cannot run here\n");
        return 1;
    }
    std::string directory = MakeBenchDirectory();
    std::string bbs = directory + "/bbs";
    MakeSampleBbs(bbs);
    const std::vector<std::string> recorder = BenchRecorder();
    size_t screenBytes = FillList(bbs);

    struct Traced {
        const char* name;
        std::vector<std::string> argv;
    };
    const Traced traced[] = {
        {"recorder", recorder},
        {"viewer", {BuiltProgram("viewer", "viewer")}},
        {"reference", {BuiltProgram("bench", "reference_recording"), std::to_string(screenBytes)}},
    };
    std::vector<std::map<std::string, long>> summaries;
    for (const Traced& t : traced) {
        std::string summaryPath = directory + "/summary";
        std::vector<std::string> argv = {"strace", "-c", "-f", "-o", summaryPath};
        argv.insert(argv.end(), t.argv.begin(), t.argv.end());
        PtyRun run = RunOnPty(argv, bbs, "x");
        if (run.Status != 0) {
            std::fprintf(stderr, "%s under strace ended with %d\n", t.name, run.Status);
        }
        summaries.push_back(ReadSummary(summaryPath));
    }
    std::printf("System calls of one run (strace -c -f), %s\n%-13s", MachineLoad().c_str(), "call");
    for (const Traced& t : traced) {
        std::printf("%10s", t.name);
    }
    std::printf("\n");
    for (const char* call : SummaryCalls) {
        std::printf("%-13s", call);
        for (auto& summary : summaries) {
            std::printf("%10ld", summary[call]);
        }
        std::printf("\n");
    }
    long ours = summaries[0]["total"], theirs = summaries[2]["total"];
    std::printf("recorder against reference: %.2fx the calls (goal: at most 1.50x)\n",
                theirs > 0 ? double(ours) / double(theirs) : 0);

    std::printf("\nCalls while LAST.LCK is locked (strace -f -y)\n");
    for (const Traced& t : traced) {
        if (std::string(t.name) == "viewer") {
            continue;
        }
        std::string tracePath = directory + "/locked";
        std::vector<std::string> argv = {"strace", "-f", "-y", "-o", tracePath};
        argv.insert(argv.end(), t.argv.begin(), t.argv.end());
        RunOnPty(argv, bbs, "x");
        std::printf("%-13s%10d\n", t.name, CountLockedCalls(tracePath));
    }

    struct Drawn {
        const char* name;
        std::string program;
        const char* locale;
    };
    const Drawn drawn[] = {
        {"viewer, UTF-8", BuiltProgram("viewer", "viewer"), "LANG=C.UTF-8"},
        {"ncurses, UTF-8", BuiltProgram("bench", "ncurses_screen"), "LANG=C.UTF-8"},
        {"viewer, CP437", BuiltProgram("viewer", "viewer"), "LANG=C"},
    };
    std::printf("\nThe screen on the terminal (80x25, TERM=xterm, one key typed ahead)\n");
    std::printf("%-16s %8s %8s\n", "drawn by", "bytes", "writes");
    for (const Drawn& d : drawn) {
        if (!Built(d.program)) {
            std::printf("%-16s (not built: ncurses was not found)\n", d.name);
            continue;
        }
        std::string tracePath = directory + "/writes";
        PtyRun run =
            RunOnPty({"strace", "-f", "-y", "-o", tracePath, "-e", "trace=write,writev", d.program},
                     bbs, "x", 0, "", {"LC_ALL=", d.locale});
        std::printf("%-16s %8zu %8d%s\n", d.name, run.Bytes, CountWritesToTerminal(tracePath),
                    run.Status == 0 ? "" : "  (failed)");
    }
    RemoveBenchDirectory(directory);
    return 0;
}
