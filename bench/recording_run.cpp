// One recording, as a BBS node starts it: the built recorder on a sample BBS,
// on a fresh 80x25 pseudo-terminal with a key typed ahead, against the plain C
// reference (bench/reference_recording.c: the same file work, libc only,
// sending as many bytes to the terminal and taking one key). The two
// alternate, one pair after the other, so that both see the same machine.
//
// Usage: recording_run [pairs]   (default 100)
#include "bench/bench_support.h"

namespace {

struct Series {
    std::vector<double> Wall, Cpu;
};

void PrintRatios(const char* what, const std::vector<double>& ours,
                 const std::vector<double>& theirs, double goal) {
    std::vector<double> pairRatios;
    for (size_t i = 0; i < ours.size(); ++i) {
        pairRatios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
    }
    std::printf("%-5s recorder %7.3f ms  reference %7.3f ms  ratio of medians %5.2f  "
                "median of pair ratios %5.2f  (goal: at most %.2f)\n",
                what, Median(ours) * 1000, Median(theirs) * 1000, Median(ours) / Median(theirs),
                Median(pairRatios), goal);
}

} // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    std::string directory = MakeBenchDirectory();
    std::string bbs = directory + "/bbs";
    MakeSampleBbs(bbs);
    const std::vector<std::string> recorder = BenchRecorder();
    size_t screenBytes = FillList(bbs);
    const std::vector<std::string> reference = {BuiltProgram("bench", "reference_recording"),
                                                std::to_string(screenBytes)};
    Series ours, theirs;
    for (int i = 0; i < pairs; ++i) {
        PtyRun recorded = RunOnPty(recorder, bbs, "x");
        PtyRun referenced = RunOnPty(reference, bbs, "x");
        if (recorded.Status != 0 || referenced.Status != 0) {
            std::fprintf(stderr, "statuses %d and %d\n", recorded.Status, referenced.Status);
            return 1;
        }
        ours.Wall.push_back(recorded.Wall);
        ours.Cpu.push_back(recorded.Cpu);
        theirs.Wall.push_back(referenced.Wall);
        theirs.Cpu.push_back(referenced.Cpu);
    }
    RemoveBenchDirectory(directory);

    std::printf("%d pairs, %zu bytes to the terminal per run\n", pairs, screenBytes);
    PrintRatios("wall", ours.Wall, theirs.Wall, 1.3);
    PrintRatios("cpu", ours.Cpu, theirs.Cpu, 1.5);
    return 0;
}
