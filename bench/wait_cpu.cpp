// What the recorder's waits cost in processor time, measured on the process
// (wait4) against a reference that sleeps as long in the same run:
// - the 46-attempt wait for the user file's header, held by this program
//   with a classic fcntl lock for the whole wait;
// - 10 seconds at the key prompt before a key comes.
// (DelayTicks alone: delay_cpu.)
//
// Usage: wait_cpu [prompt seconds]   (default 10)
#include "bench/bench_support.h"

#include <fcntl.h>

namespace {

void Report(const char* what, const PtyRun& run) {
    std::printf("%-28s %8.2f %8.4f %8.3f%%  status %d\n", what, run.Wall, run.Cpu,
                100 * run.Cpu / run.Wall, run.Status);
}

PtyRun Sleeper(double seconds, const std::string& directory) {
    return RunOnPty({"sleep", std::to_string(seconds)}, directory, "");
}

} // namespace

int main(int argc, char** argv) {
    double promptSeconds = argc > 1 ? std::atof(argv[1]) : 10;
    std::string directory = MakeBenchDirectory();
    std::string bbs = directory + "/bbs";
    MakeSampleBbs(bbs);
    const std::vector<std::string> recorder = {
        BuiltProgram("recorder", "recorder"), "BENCH", "12:34", "33600", "10", "100"};
    std::printf("%-28s %8s %8s %9s\n", "wait", "wall s", "cpu s", "cpu/wall");

    int user = open((bbs + "/DATA/USER.SL2").c_str(), O_RDWR);
    struct flock header = {};
    header.l_type = F_WRLCK;
    header.l_whence = SEEK_SET;
    header.l_len = 12;
    if (user < 0 || fcntl(user, F_SETLK, &header) != 0) {
        std::perror("lock USER.SL2");
        return 1;
    }
    PtyRun lockWait = RunOnPty(recorder, bbs, "x");
    close(user);
    Report("recorder, 46 lock attempts", lockWait);
    Report("reference: sleep as long", Sleeper(lockWait.Wall, directory));

    PtyRun prompt = RunOnPty(recorder, bbs, "", promptSeconds, "x");
    Report("recorder at the key prompt", prompt);
    Report("reference: sleep as long", Sleeper(prompt.Wall, directory));
    RemoveBenchDirectory(directory);
    return 0;
}
