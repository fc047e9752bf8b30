// Delays counted in BIOS clock ticks (about 18.2 a second), giving time
// slices back while they wait, and the carry of the DOS date over midnight.
#pragma once

#include <cstdint>

// How delays read the clock, as CONFIG.SL2 chooses it. Any other value (the
// byte is taken as it stands) makes every delay return at once.
enum class TimerMethodKind : uint8_t {
    BiosTimeOfDay = 0, // BIOS time of day, interrupt 1Ah
    DosHundredths = 1, // DOS time in hundredths, function 2Ch
    TickCounter = 2,   // the BIOS tick counter at 0040h:006Ch
};

extern TimerMethodKind TimerMethod;

// Makes every later delay read the clock this way.
void UseTimerMethod(TimerMethodKind method);

// Days of each month, January first: AdvanceDate sets February's for the
// year of the date it moves on, then ends the month by this table.
extern uint16_t MonthLengths[12];

// Waits ticks by the timer method. On the real clock (below) the length is
// measured on the host's steady clock, the method's readings still made on
// every turn; otherwise it is counted from the readings alone.
void DelayTicks(int16_t ticks);

// Whether DelayTicks waits ticks of the real clock: the host's machine and a
// timer method that waits at all. A wait for another process's lock may then
// be spent in the system instead, for as long as the delay would last.
bool DelaysRunOnRealClock();
void DelayBiosTicks(int16_t ticks);
void DelayDosHundredths(int16_t ticks);
void DelayCounterTicks(int16_t ticks);

// Moves the DOS date on by one day.
void AdvanceDate();
