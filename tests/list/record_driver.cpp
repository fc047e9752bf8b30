// Records one caller into the list of a given directory, as a recorder on
// one node would: record_driver <directory> <caller name> <ms per write>.
// The list tests start many of these at once, and kill them while they
// write: every write to a file is slowed by <ms per write>, so that a kill
// can land inside the rewrite.
#include "list/caller_screen.h"
#include "list/list_files.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/run_time.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int MillisecondsPerWrite = 0;

DosError SlowWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    std::this_thread::sleep_for(std::chrono::milliseconds(MillisecondsPerWrite));
    return HostFileCalls.Write(file, buffer, count, moved);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return 64;
    }
    InitRunTime(1, argv);
    MillisecondsPerWrite = std::max(0, std::atoi(argv[3]));
    FileCalls.Write = SlowWrite;
    ListDirectory = argv[1];
    RecordAndShow(argv[2], "City", "Logged", "Baud");
    Halt(0);
}
