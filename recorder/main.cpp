#include "platform/exit_chain.h"
#include "platform/run_time.h"
#include "recorder/about.h"
#include "recorder/recorder.h"

int main(int argc, char** argv) {
    InitRunTime(argc, argv, RecorderAbout);
    StartRecorder();
    RunRecorder();
    Halt(0);
}
