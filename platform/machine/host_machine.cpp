// The machine services on Linux: a plain DOS 5.00 with no multitasker. The
// BIOS ticks come from the real clock (counted since local midnight), DOS time is derived from
// those ticks as DOS does, and the DOS date is the program's own: it starts at today and set-date
// moves only it.
//
// Waiting costs no CPU: the idle calls sleep until the next tick boundary,
// and clock readings repeated within one tick sleep until the tick changes,
// so loops spinning on readings sleep too.
#include "platform/machine/bios_clock.h"
#include "platform/machine/break_signals.h"
#include "platform/machine/dos_calendar.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/interrupts.h"

#include <ctime>

namespace {

constexpr uint64_t MicrosPerSecond = 1000000;

struct ClockSample {
    int64_t Day;     // distinguishes local days
    uint64_t Micros; // since local midnight
    uint32_t Ticks;  // since local midnight
    DosDate Date;    // the local date
};

struct HostClockState {
    bool Started = false;
    int64_t LastReadingDay = -1; // none yet
    uint32_t LastReadingTicks = 0;
    int ReadingsThisTick = 0;
    int64_t MidnightReportDay = 0; // the day the last 1Ah/00h reading saw
    DosDate Date = {1980, 1, 1};   // the program's own date, set at start
};

HostClockState HostClock;

ClockSample SampleClock() {
    timespec now = HostWallClock();
    tm local;
    localtime_r(&now.tv_sec, &local);
    ClockSample sample;
    sample.Day = int64_t(local.tm_year) * 400 + local.tm_yday;
    sample.Date = {uint16_t(local.tm_year + 1900), uint8_t(local.tm_mon + 1),
                   uint8_t(local.tm_mday)};
    uint64_t seconds = uint64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    sample.Micros = seconds * MicrosPerSecond + uint64_t(now.tv_nsec) / 1000;
    uint64_t ticks = MicrosToTicks(sample.Micros);
    sample.Ticks = ticks < TicksPerDay ? uint32_t(ticks) : TicksPerDay - 1;
    return sample;
}

// A break cuts the sleep short, so that the wait it belongs to can act on
// the break at its next turn; the clock then reads on without sleeping.
void SleepMicros(uint64_t micros) {
    timespec pause = {time_t(micros / MicrosPerSecond), long(micros % MicrosPerSecond) * 1000};
    while (!BreakPending() && nanosleep(&pause, &pause) != 0) {
    }
}

// Sleeps until the tick after the one of sample has begun.
void SleepPastTick(const ClockSample& sample) {
    uint64_t boundary = TickStartMicros(uint64_t(sample.Ticks) + 1);
    SleepMicros(boundary > sample.Micros ? boundary - sample.Micros : 1);
}

// Sleeps until the steady clock reaches deadline.
void SleepUntilSteady(int64_t deadline) {
    int64_t left = deadline - SteadyNanoseconds();
    if (left > 0) {
        SleepMicros(uint64_t(left + 999) / 1000);
    }
}

void StartClock() {
    if (HostClock.Started) {
        return;
    }
    HostClock.Started = true;
    // One sample for both, so that a start at midnight cannot see two days.
    ClockSample start = SampleClock();
    HostClock.MidnightReportDay = start.Day;
    HostClock.Date = start.Date;
}

// A clock reading. The tick of the previous reading may be seen once more;
// a reading repeated after that waits for the next tick, as a reader
// spinning on the clock would. (Sleeping on the first repeat would cost a
// wait that starts in the tick its predecessor ended in a whole tick.)
// While a break is pending the reading does not wait: the loop reading the
// clock is on its way to acting on it. A wall clock that stands still or
// was set back is waited for no longer than a tick of the steady clock:
// the reading then answers the tick it still finds.
ClockSample ReadClock() {
    StartClock();
    ClockSample sample = SampleClock();
    auto isSameTick = [](const ClockSample& s) {
        return s.Day == HostClock.LastReadingDay && s.Ticks == HostClock.LastReadingTicks;
    };
    bool sameTick = isSameTick(sample);
    if (sameTick && HostClock.ReadingsThisTick >= 2 && !BreakPending()) {
        int64_t giveUp = SteadyNanoseconds() + TickNanoseconds;
        SleepPastTick(sample);
        sample = SampleClock();
        sameTick = isSameTick(sample);
        if (sameTick && !BreakPending()) {
            SleepUntilSteady(giveUp);
            sample = SampleClock();
            sameTick = isSameTick(sample);
        }
    }
    HostClock.ReadingsThisTick = sameTick ? HostClock.ReadingsThisTick + 1 : 1;
    HostClock.LastReadingDay = sample.Day;
    HostClock.LastReadingTicks = sample.Ticks;
    return sample;
}

void GetDate(Registers& regs) {
    StartClock();
    regs.CX = HostClock.Date.Year;
    regs.SetDH(HostClock.Date.Month);
    regs.SetDL(HostClock.Date.Day);
    regs.SetAL(DayOfWeek(HostClock.Date));
}

// Also answers the DESQview check 2B01h when DESQview is absent: its year
// 4445h is refused. A refused date changes nothing, so it leaves the clock
// (and the time zone that it reads) unstarted.
void SetDate(Registers& regs) {
    bool valid = IsValidDosDate(regs.CX, regs.DH(), regs.DL());
    if (valid) {
        StartClock();
        HostClock.Date = {regs.CX, regs.DH(), regs.DL()};
    }
    regs.SetAL(valid ? DosDateSet : DosDateRefused);
}

// DOS keeps its time in ticks and converts them, so its hundredths move in
// steps of one tick.
void GetTime(Registers& regs) {
    uint64_t hundredths = TicksToHundredths(ReadClock().Ticks);
    regs.SetCH(uint8_t(hundredths / 360000));
    regs.SetCL(uint8_t(hundredths / 6000 % 60));
    regs.SetDH(uint8_t(hundredths / 100 % 60));
    regs.SetDL(uint8_t(hundredths % 100));
}

void Dos(Registers& regs) {
    switch (regs.AH()) {
    case DosGetDate:
        GetDate(regs);
        break;
    case DosSetDate:
        SetDate(regs);
        break;
    case DosGetTime:
        GetTime(regs);
        break;
    case DosGetVersion:
        regs.AX = HostDosVersion;
        regs.BX = 0;
        regs.CX = 0;
        break;
    default: // DoubleDOS E4h, EAh, EEh and the rest: not supported
        break;
    }
}

// The delays give their time slices here: the caller's line is watched
// while they sleep.
void Idle() {
    WatchLineWhileWaiting();
    StartClock();
    SleepPastTick(SampleClock());
}

void Multiplex(Registers& regs) {
    switch (regs.AX) {
    case MultiplexRelease: // not supported: AL stays 80h
        Idle();
        break;
    default: // installation checks: nothing installed
        regs.SetAL(0);
        break;
    }
}

// The time of day with the midnight report: given once, to the first
// reading after the day changed.
void TimeOfDay(Registers& regs) {
    ClockSample sample = ReadClock();
    regs.CX = uint16_t(sample.Ticks >> 16);
    regs.DX = uint16_t(sample.Ticks);
    regs.SetAL(sample.Day != HostClock.MidnightReportDay ? 1 : 0);
    HostClock.MidnightReportDay = sample.Day;
}

void HostInterrupt(uint8_t number, Registers& regs) {
    switch (number) {
    case IntDos:
        Dos(regs);
        break;
    case IntMultiplex:
        Multiplex(regs);
        break;
    case IntDosIdle:
        Idle();
        break;
    case IntBiosServices:
        if (regs.AX == DesqviewPause) {
            Idle();
        }
        break;
    case IntTimeOfDay:
        if (regs.AH() == FunctionOf(ReadTimeOfDay)) {
            TimeOfDay(regs);
        }
        break;
    default:
        break;
    }
}

uint32_t HostReadTickCounter() {
    return ReadClock().Ticks;
}

void HostEnableInterrupts() {}

timespec RealWallClock() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace

int64_t SteadyNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec (*HostWallClock)() = RealWallClock;

const MachineServices HostMachine = {HostInterrupt, HostReadTickCounter, HostEnableInterrupts};
MachineServices Machine = {HostInterrupt, HostReadTickCounter, HostEnableInterrupts};
