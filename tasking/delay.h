// Delays counted in BIOS clock ticks (about 18.2 a second), giving time
// slices back while they wait, and the carry of the DOS date over midnight.
#pragma once

#include <cstdint>

// 0 BIOS time of day, 1 DOS time in hundredths, 2 BIOS tick counter; any
// other value makes every delay return at once.
extern uint8_t TimerMethod;

extern uint16_t MonthLengths[12];

void DelayTicks(int16_t ticks);
void DelayBiosTicks(int16_t ticks);
void DelayDosHundredths(int16_t ticks);
void DelayCounterTicks(int16_t ticks);

// Moves the DOS date on by one day.
void AdvanceDate();
