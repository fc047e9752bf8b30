// What the recorder's waits cost in processor time, measured on the process
// (wait4) against a reference that sleeps as long in the same run:
// - the 46-attempt wait for the user file's header, held by this program
//   with a classic fcntl lock for the whole wait;
// - the wait for LAST.DAT's lock (LAST.LCK), held by another process for a
//   few seconds;
// - 10 seconds at the key prompt before a key comes.
// Besides the processor time, how often the process woke (its voluntary
// context switches): a wait that nothing ends should not wake at all.
// (DelayTicks alone: delay_cpu.)
//
// Usage: wait_cpu [prompt seconds [list lock seconds]]   (default 10 and 5)
#include "bench/bench_support.h"

#include <fcntl.h>

namespace {

void Report(const char* what, const PtyRun& run) {
    std::printf("%-28s %8.2f %8.4f %8.3f%% %8ld  status %d\n", what, run.Wall, run.Cpu,
                100 * run.Cpu / run.Wall, run.Wakeups, run.Status);
}

// A process that holds a classic fcntl lock on byte 0 of path (as the
// recorders lock LAST.LCK) for seconds; returns once it holds it.
pid_t HoldLockFor(const std::string& path, double seconds) {
    int ready[2];
    if (pipe(ready) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    pid_t holder = fork();
    if (holder == 0) {
        int lock = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_len = 1;
        if (lock < 0 || fcntl(lock, F_SETLK, &range) != 0 || write(ready[1], "x", 1) != 1) {
            _exit(1);
        }
        usleep(useconds_t(seconds * 1e6));
        _exit(0);
    }
    char byte;
    close(ready[1]);
    if (read(ready[0], &byte, 1) != 1) {
        std::fprintf(stderr, "the lock holder did not start\n");
        std::exit(1);
    }
    close(ready[0]);
    return holder;
}

PtyRun Sleeper(double seconds, const std::string& directory) {
    return RunOnPty({"sleep", std::to_string(seconds)}, directory, "");
}

} // namespace

int main(int argc, char** argv) {
    double promptSeconds = argc > 1 ? std::atof(argv[1]) : 10;
    double listLockSeconds = argc > 2 ? std::atof(argv[2]) : 5;
    std::string directory = MakeBenchDirectory();
    std::string bbs = directory + "/bbs";
    MakeSampleBbs(bbs);
    const std::vector<std::string> recorder = {
        BuiltProgram("recorder", "recorder"), "BENCH", "12:34", "33600", "10", "100"};
    std::printf("%-28s %8s %8s %9s %8s\n", "wait", "wall s", "cpu s", "cpu/wall", "wakeups");

    // The wake-ups of a run without any wait: the disk and the terminal.
    Report("recorder, key typed ahead", RunOnPty(recorder, bbs, "x"));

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

    pid_t holder = HoldLockFor(bbs + "/LAST.LCK", listLockSeconds);
    PtyRun listWait = RunOnPty(recorder, bbs, "x");
    waitpid(holder, nullptr, 0);
    Report("recorder, LAST.DAT lock wait", listWait);
    Report("reference: sleep as long", Sleeper(listWait.Wall, directory));

    PtyRun prompt = RunOnPty(recorder, bbs, "", promptSeconds, "x");
    Report("recorder at the key prompt", prompt);
    Report("reference: sleep as long", Sleeper(prompt.Wall, directory));
    RemoveBenchDirectory(directory);
    return 0;
}
