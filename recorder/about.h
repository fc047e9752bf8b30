// What the recorder tells about itself: its name, version and --help text.
#pragma once

#include "platform/run_time.h"

extern const ProgramAbout RecorderAbout;
