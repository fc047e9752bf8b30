// The host's two clocks. The wall clock is what the machine services read
// (the BIOS ticks since midnight, the DOS time and date): the real time,
// unless a test puts a clock of its own here to stand at a chosen moment
// (the midnight report needs a day to change). The steady clock
// (CLOCK_MONOTONIC) measures every delay and bound that is counted in
// ticks: no one sets it, so a wall clock that stands still, is set back or
// jumps ahead neither stretches nor cuts a wait.
#pragma once

#include <cstdint>
#include <ctime>

extern timespec (*HostWallClock)();

// Nanoseconds of the steady clock, from a moment of its own.
int64_t SteadyNanoseconds();
