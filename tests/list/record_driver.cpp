// Records one caller into the list of a given directory, as a recorder on
// one node would: record_driver <directory> <caller name> <ms per tick>
// <ms per write>. The list tests start many of these at once, and kill
// them while they write.
//
// The clock runs at <ms per tick> milliseconds a tick (the tick counter
// method), so that waits for the list lock take a few milliseconds instead
// of half a second; every write to a file is slowed by <ms per write>, so
// that a kill can land inside the rewrite.
#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "tasking/delay.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int MillisecondsPerTick = 1;
int MillisecondsPerWrite = 0;

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t FastTickCounter() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return uint32_t(elapsed / MillisecondsPerTick % 1573040);
}

// The idle calls give the processor back for a moment; everything else is
// the host's.
void FastInterrupt(uint8_t number, Registers& regs) {
    if (number == 0x28 || (number == 0x2F && regs.AX == 0x1680)) {
        Sleep(1);
        return;
    }
    HostMachine.Interrupt(number, regs);
}

DosError SlowWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    Sleep(MillisecondsPerWrite);
    return HostFileCalls.Write(file, buffer, count, moved);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return 64;
    }
    InitRunTime(1, argv);
    MillisecondsPerTick = std::max(1, std::atoi(argv[3]));
    MillisecondsPerWrite = std::max(0, std::atoi(argv[4]));
    Machine.Interrupt = FastInterrupt;
    Machine.ReadTickCounter = FastTickCounter;
    FileCalls.Write = SlowWrite;
    TimerMethod = 2;
    ListDirectory = argv[1];
    RecordAndShow(argv[2], "City", "Logged", "Baud");
    Halt(0);
}
