#include "tasking/delay.h"

#include "platform/console.h"
#include "platform/machine.h"
#include "tasking/tasker.h"

TimerMethodKind TimerMethod = TimerMethodKind::BiosTimeOfDay;

void UseTimerMethod(TimerMethodKind method) {
    TimerMethod = method;
}

uint16_t MonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

// Every reading of a delay first acts on a pending Ctrl-Break, hang-up or
// termination, so that no delay outlasts one by more than a tick.

// One BIOS time-of-day reading: the low word of the ticks. It clears the
// midnight report, so the date is moved on here when it carries one.
uint16_t ReadBiosTime() {
    CheckBreak();
    Registers regs;
    regs.AX = ReadTimeOfDay;
    Intr(IntTimeOfDay, regs);
    if (regs.AL() == 1) {
        AdvanceDate();
    }
    return regs.DX;
}

uint8_t ReadDosHundredths() {
    CheckBreak();
    Registers regs;
    regs.SetAH(DosGetTime);
    Intr(IntDos, regs);
    return regs.DL();
}

int32_t ReadCounter() {
    CheckBreak();
    return int32_t(Machine.ReadTickCounter());
}

// Method 1 counts 5.5 hundredths a tick.
int16_t HundredthsOf(int16_t ticks) {
    return int16_t(5 * ticks + ticks / 2);
}

constexpr int64_t NanosecondsPerHundredth = 10000000;

// The reading of the timer method in use, one a turn as the methods make.
void TakeMethodReading() {
    switch (TimerMethod) {
    case TimerMethodKind::BiosTimeOfDay:
        ReadBiosTime();
        break;
    case TimerMethodKind::DosHundredths:
        ReadDosHundredths();
        break;
    default:
        ReadCounter();
        break;
    }
}

// On the host the delay is measured on the steady clock, not on the
// readings: the BIOS ticks and the DOS time follow the wall clock, which
// may stand still, be set back or jump ahead. As the methods do, it first
// waits for the clock to move on (to the steady clock's next tick), then
// counts its length from there, giving a time slice and making the
// method's reading on every turn (so a midnight report is still acted on).
void DelayOnSteadyClock(int16_t ticks) {
    int64_t length = TimerMethod == TimerMethodKind::DosHundredths
                         ? int64_t(HundredthsOf(ticks)) * NanosecondsPerHundredth
                         : int64_t(ticks) * TickNanoseconds;
    int64_t firstTick = SteadyNanoseconds() / TickNanoseconds;
    int64_t start;
    do {
        TakeMethodReading();
        start = SteadyNanoseconds();
    } while (start / TickNanoseconds == firstTick);
    do {
        GiveTimeSlice();
        TakeMethodReading();
    } while (SteadyNanoseconds() - start < length);
}

} // namespace

void DelayTicks(int16_t ticks) {
    if (DelaysRunOnRealClock()) {
        DelayOnSteadyClock(ticks);
        return;
    }
    switch (TimerMethod) {
    case TimerMethodKind::BiosTimeOfDay:
        DelayBiosTicks(ticks);
        break;
    case TimerMethodKind::DosHundredths:
        DelayDosHundredths(ticks);
        break;
    case TimerMethodKind::TickCounter:
        DelayCounterTicks(ticks);
        break;
    default:
        break;
    }
}

bool DelaysRunOnRealClock() {
    return TimerMethod <= TimerMethodKind::TickCounter &&
           Machine.Interrupt == HostMachine.Interrupt;
}

void DelayBiosTicks(int16_t ticks) {
    uint16_t last = ReadBiosTime();
    uint16_t now;
    do {
        now = ReadBiosTime();
    } while (now == last);
    last = now;
    int32_t remaining = ticks;
    do {
        GiveTimeSlice();
        now = ReadBiosTime();
        remaining -= uint16_t(now - last);
        last = now;
    } while (remaining > 0);
}

void DelayDosHundredths(int16_t ticks) {
    int16_t hundredths = HundredthsOf(ticks);
    uint8_t last = ReadDosHundredths();
    uint8_t now;
    do {
        now = ReadDosHundredths();
    } while (now == last);
    last = now;
    do {
        GiveTimeSlice();
        now = ReadDosHundredths();
        int16_t step = now >= last ? now - last : (100 - last) + now;
        hundredths = int16_t(hundredths - step);
        last = now;
    } while (hundredths > 0);
}

// The counter restarts from 0 at midnight; the target is then moved back by
// a day's ticks so that the wait still lasts its count.
void DelayCounterTicks(int16_t ticks) {
    int32_t first = ReadCounter();
    int32_t start;
    do {
        start = ReadCounter();
    } while (start == first);
    int32_t target = start + ticks;
    int32_t previous = start;
    int32_t now;
    do {
        GiveTimeSlice();
        now = ReadCounter();
        if (now < previous) {
            target -= int32_t(TicksPerDay);
        }
        previous = now;
    } while (now < target);
}

void AdvanceDate() {
    Registers regs;
    regs.SetAH(DosGetDate);
    Intr(IntDos, regs);
    uint16_t year = regs.CX;
    uint8_t month = regs.DH();
    uint8_t day = regs.DL();
    MonthLengths[1] = DaysInMonth(year, 2);
    ++day;
    if (day > MonthLengths[month - 1]) {
        day = 1;
        ++month;
    }
    if (month > 12) {
        month = 1;
        ++year;
    }
    regs = Registers();
    regs.SetAH(DosSetDate);
    regs.CX = year;
    regs.SetDH(month);
    regs.SetDL(day);
    Intr(IntDos, regs);
}
