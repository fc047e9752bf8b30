// What a wait costs on this machine: DelayTicks(9) by each timer method,
// repeated, with the wall time and the CPU time (getrusage) it took.
//
// Usage: delay_cpu [repeats]   (default 10 waits a method)
#include "platform/machine.h"
#include "tasking/delay.h"
#include "tasking/tasker.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 10;
    if (repeats < 1) {
        repeats = 1;
    }
    DetectTasker();
    const double tickSeconds = double(TickDivisor) / double(TimerHz);
    std::printf("DelayTicks(9) x %d, one tick = %.1f ms\n", repeats, tickSeconds * 1000);
    std::printf("method  wall s  ticks/wait  cpu s    cpu/wall\n");
    for (uint8_t method = 0; method <= 2; ++method) {
        UseTimerMethod(TimerMethodKind(method));
        double cpuBefore = CpuSeconds();
        auto wallBefore = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) {
            DelayTicks(9);
        }
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        double cpu = CpuSeconds() - cpuBefore;
        std::printf("%6d  %6.3f  %10.2f  %7.4f  %7.3f%%\n", method, wall,
                    wall / repeats / tickSeconds, cpu, 100 * cpu / wall);
    }
    return 0;
}
