// The BIOS clock: the timer chip's input clock divided by 65536 gives the
// tick (about 18.2 a second, 54.9 ms), counted from midnight; DOS derives its
// time of day from the ticks, so its hundredths move in steps of a tick.
#pragma once

#include <cstdint>

constexpr uint64_t TimerHz = 1193180;
constexpr uint64_t TickDivisor = 65536;

// Ticks in a day: the counter goes back to 0 when it reaches this.
constexpr uint32_t TicksPerDay = 1573040;

// The length of a tick, rounded to the nearest nanosecond.
constexpr long long TickNanoseconds = (TickDivisor * 1000000000 + TimerHz / 2) / TimerHz;

// Hundredths of a second since midnight at a tick, as DOS converts them.
constexpr uint64_t TicksToHundredths(uint32_t ticks) {
    return uint64_t(ticks) * TickDivisor * 100 / TimerHz;
}

// The first microsecond after midnight that lies in the given tick.
constexpr uint64_t TickStartMicros(uint64_t ticks) {
    return (ticks * TickDivisor * 1000000 + TimerHz - 1) / TimerHz;
}

// The tick in which a moment microseconds after midnight falls.
constexpr uint64_t MicrosToTicks(uint64_t micros) {
    return micros * TimerHz / (TickDivisor * 1000000);
}
