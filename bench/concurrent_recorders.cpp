// Many recorders started at once on one LAST.DAT and one USER.SL2 (one sample
// BBS, input and output at /dev/null so that the key wait ends at once),
// against as many reference processes (reference_recording: the same
// file work, waiting for the locks in blocking fcntl calls) started at once.
// Prints the time until the last one is done, the time per recording, how
// many ended recorded (status 0), and whether LAST.DAT is whole afterwards
// (ten lines, the newest ones the recorders' callers), with the machine's
// load. Each batch starts with nothing of the file system's left to write:
// the files the bench has just made (at 250 nodes 250 directories and 500
// files) would otherwise be written out during the first batch's syncs,
// which then take twice as long.
//
// Usage: concurrent_recorders [--nodes N] [counts...]   (default 1 10 100 250)
// With --nodes the BBS has N nodes, each its own directory and CONFIG.SL2,
// sharing the data directory and the list; the recorders (and the
// reference processes) are dealt out over the nodes in turn.
#include "bench/bench_support.h"

namespace {

// Ten lines ended by CR LF, the last min(count, 10) of them recorded callers.
bool ListWhole(const std::string& bbs, int count) {
    std::ifstream in(bbs + "/LAST.DAT", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.push_back(bytes.substr(start, end - start));
    }
    if (lines.size() != 10 || bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n")) {
        return false;
    }
    for (int i = 10 - std::min(count, 10); i < 10; ++i) {
        if (lines[size_t(i)].rfind("      BENCH", 0) != 0) {
            return false;
        }
    }
    return true;
}

void Report(const char* who, int count, const Batch& batch, const char* list) {
    std::printf("%5d  %-9s %9.3f %11.2f %9d %6d %6d %7.3f  %s\n", count, who, batch.Wall,
                batch.Wall * 1000 / count, batch.Recorded, batch.Busy, batch.Other, batch.Cpu,
                list);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    int nodes = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--nodes" && i + 1 < argc) {
            nodes = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (counts.empty()) {
        counts = {1, 10, 100, 250};
    }
    if (nodes > 0) {
        std::printf("%d nodes\n", nodes);
    }
    std::printf("count  who         last s  ms/record  recorded   busy  other   cpu s  list\n");
    for (int count : counts) {
        std::string directory = MakeBenchDirectory();
        std::string bbs = directory + "/bbs";
        std::vector<std::string> directories = {bbs};
        if (nodes > 0) {
            MakeSampleBbs(bbs, "--nodes " + std::to_string(nodes));
            directories = MakeNodeDirectories(bbs, nodes);
        } else {
            MakeSampleBbs(bbs);
        }
        std::string load = MachineLoad();
        sync();
        Batch ours = StartAtOnce(BenchRecorder(), directories, count);
        const char* list = ListWhole(bbs, count) ? "whole" : "DAMAGED";
        sync();
        Batch theirs =
            StartAtOnce({BuiltProgram("bench", "reference_recording"), "1700"}, directories, count);
        Report("recorder", count, ours, list);
        Report("reference", count, theirs, "");
        std::printf("       ratio %.2f  (goal: at most 1.20)  %s before, %s after\n",
                    theirs.Wall > 0 ? ours.Wall / theirs.Wall : 0, load.c_str(),
                    MachineLoad().c_str());
        std::fflush(stdout);
        RemoveBenchDirectory(directory);
    }
    return 0;
}
