#include "platform/exit_chain.h"
#include "platform/run_time.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
    InitRunTime(argc, argv);
    RunViewer();
    Halt(0);
}
