// One recording, as a BBS node starts it: the built recorder on a sample BBS,
// on a fresh 80x25 pseudo-terminal with a key typed ahead, against the plain C
// reference (bench/reference_recording.c: the same durable work, libc only,
// linked as the recorder is, sending as many bytes to the terminal and taking
// one key). The two alternate, one pair after the other, so that both see the
// same machine, and take turns at going first; its load is printed before
// and after.
//
// Usage: recording_run [pairs [recorder...]]   (default 100 pairs of the
// built recorder; given several recorder programs, each round runs each of
// them and the reference once, in an order that turns round by round, so
// that variants compare in one run)
#include "bench/bench_support.h"

#include <filesystem>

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

// A copy of program in directory under name, made new, executable.
std::string CopyProgram(const std::string& program, const std::string& directory,
                        const std::string& name) {
    std::string copy = directory + "/" + name;
    std::error_code error;
    std::filesystem::copy_file(program, copy, error);
    if (error) {
        std::fprintf(stderr, "cannot copy %s: %s\n", program.c_str(), error.message().c_str());
        std::exit(1);
    }
    return copy;
}

} // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    std::vector<std::string> programs;
    for (int i = 2; i < argc; ++i) {
        programs.push_back(std::filesystem::absolute(argv[i])); // they run in the BBS
    }
    if (programs.empty()) {
        programs.push_back(BenchRecorder()[0]);
    }
    std::string loadBefore = MachineLoad();
    std::string directory = MakeBenchDirectory();
    std::string bbs = directory + "/bbs";
    MakeSampleBbs(bbs);
    size_t screenBytes = FillList(bbs);
    // Every program runs from a copy made here, so that all are in one state
    // in the page cache: a file the linker has just written costs its
    // program more to start than a copy of it (a relinked recorder beside an
    // older reference measured up to 0.1 of the ratio slower).
    std::vector<std::string> copies;
    for (size_t p = 0; p < programs.size(); ++p) {
        copies.push_back(CopyProgram(programs[p], directory, "recorder" + std::to_string(p)));
    }
    const std::vector<std::string> reference = {
        CopyProgram(BuiltProgram("bench", "reference_recording"), directory, "reference"),
        std::to_string(screenBytes)};
    std::vector<Series> ours(programs.size());
    Series theirs;
    // Each round runs the programs and the reference in an order turned on
    // by one place from the round before: a run pays for some of what the
    // run before it left behind (the file system's state, the caches), so
    // no program may always be the one that follows another.
    size_t runsPerRound = programs.size() + 1;
    for (int i = 0; i < pairs; ++i) {
        for (size_t k = 0; k < runsPerRound; ++k) {
            size_t p = (size_t(i) + k) % runsPerRound;
            if (p == programs.size()) {
                PtyRun referenced = RunOnPty(reference, bbs, "x");
                if (referenced.Status != 0) {
                    std::fprintf(stderr, "the reference ended with %d\n", referenced.Status);
                    return 1;
                }
                theirs.Wall.push_back(referenced.Wall);
                theirs.Cpu.push_back(referenced.Cpu);
                continue;
            }
            std::vector<std::string> recorder = BenchRecorder();
            recorder[0] = copies[p];
            PtyRun recorded = RunOnPty(recorder, bbs, "x");
            if (recorded.Status != 0) {
                std::fprintf(stderr, "%s ended with %d\n", programs[p].c_str(), recorded.Status);
                return 1;
            }
            ours[p].Wall.push_back(recorded.Wall);
            ours[p].Cpu.push_back(recorded.Cpu);
        }
    }
    RemoveBenchDirectory(directory);

    std::printf("%d pairs, %zu bytes to the terminal per run, %s before, %s after\n", pairs,
                screenBytes, loadBefore.c_str(), MachineLoad().c_str());
    for (size_t p = 0; p < programs.size(); ++p) {
        if (programs.size() > 1) {
            std::printf("%s\n", programs[p].c_str());
        }
        PrintRatios("wall", ours[p].Wall, theirs.Wall, 1.1);
        PrintRatios("cpu", ours[p].Cpu, theirs.Cpu, 1.1);
    }
    return 0;
}
