// Recorders started at once on one board whose files are on a GlusterFS
// volume: half through each of two clients of the volume (two machines),
// against the same number through one client, and on the local disk. Prints
// the time until the last one is done, the time per recording and how the
// recorders ended. Run it through the test's volume script, which makes the
// volume, mounts it twice and names the mounts:
//
//   tests/distributed/glusterfs_volume.sh build/bench/two_client_recorders [counts...]
//
// (default counts 1 10 50; root, FUSE and GlusterFS needed).
#include "bench/bench_support.h"

namespace {

void Report(const char* where, int count, const Batch& batch) {
    std::printf("%5d  %-12s %9.3f %11.2f %9d %6d %6d\n", count, where, batch.Wall,
                batch.Wall * 1000 / count, batch.Recorded, batch.Busy, batch.Other);
    std::fflush(stdout);
}

// A fresh board in a new directory under root, made through root.
std::string FreshBoard(const std::string& root, const std::string& name) {
    std::string board = root + "/" + name;
    MakeSampleBbs(board, "--relative --nodes 8");
    return board;
}

} // namespace

int main(int argc, char** argv) {
    const char* clientA = std::getenv("LASTCALLERS_CLIENT_A");
    const char* clientB = std::getenv("LASTCALLERS_CLIENT_B");
    if (clientA == nullptr || clientB == nullptr) {
        std::fprintf(stderr, "no GlusterFS clients named: run through "
                             "tests/distributed/glusterfs_volume.sh\n");
        return 2;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (counts.empty()) {
        counts = {1, 10, 50};
    }
    std::string local = MakeBenchDirectory();
    std::printf("count  where           last s  ms/record  recorded   busy  other\n");
    int run = 0;
    for (int count : counts) {
        std::string name = "two" + std::to_string(++run);
        FreshBoard(clientA, name);
        Report("two clients", count,
               StartAtOnce(BenchRecorder(),
                           {std::string(clientA) + "/" + name, std::string(clientB) + "/" + name},
                           count));
        name = "one" + std::to_string(run);
        Report("one client", count,
               StartAtOnce(BenchRecorder(), {FreshBoard(clientA, name)}, count));
        name = "local" + std::to_string(run);
        Report("local disk", count, StartAtOnce(BenchRecorder(), {FreshBoard(local, name)}, count));
    }
    RemoveBenchDirectory(local);
    return 0;
}
