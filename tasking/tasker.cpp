/*
 * Finds the host multitasker by probing software interrupts, then uses the answer to choose how
 * waiting code yields. Detection stores its result in Tasker, which every yield reads; before
 * detection runs, the defaults lead to the generic release. That path also remembers in Tasker
 * whether the multiplex call is worth repeating.
 */
#include "tasking/tasker.h"

#include "platform/machine.h"
#include "tasking/delay.h"

TaskerState Tasker;

namespace {

Registers CallWithAX(uint8_t number, uint16_t ax) {
    Registers regs;
    regs.AX = ax;
    Intr(number, regs);
    return regs;
}

bool DesqviewPresent() {
    Registers regs;
    // CX and DX spell DESQ, which read as a date is year 17477, month 83, day 81. Plain DOS
    // refuses it, so another answer reveals DESQview.
    regs.AX = DesqviewCheck;
    regs.CX = 0x4445; // 'DE'
    regs.DX = 0x5351; // 'SQ'
    regs.ES = 0x00B0;
    regs.DI = 0x0000;
    Intr(IntDos, regs);
    return regs.AL() != DosDateRefused;
}

bool WindowsEnhancedPresent() {
    uint8_t al = CallWithAX(IntMultiplex, WindowsEnhancedCheck).AL();
    return al != WindowsEnhancedNone && al != WindowsEnhancedNoneAlso;
}

bool Os2Present() {
    return CallWithAX(IntDos, uint16_t(DosGetVersion << 8)).AL() == Os2DosMajorVersion;
}

bool WindowsStandardPresent() {
    return CallWithAX(IntMultiplex, WindowsStandardCheck).AX == WindowsStandardFound;
}

bool DoubleDosPresent() {
    return CallWithAX(IntDos, DoubleDosCheck).AL() != DoubleDosAbsent;
}

} // namespace

void DetectTasker() {
    Tasker = {};
    // A timer method chosen before this call is lost, so UseTimerMethod has to come after it.
    TimerMethod = TimerMethodKind::BiosTimeOfDay;
    if (DesqviewPresent()) {
        Tasker.Kind = TaskerDesqview;
    }
    // Each later probe is issued only while nothing has been found, so the order of the tests
    // decides which host wins.
    if (Tasker.Kind == TaskerNone && WindowsEnhancedPresent()) {
        Tasker.Kind = TaskerWindowsEnhanced;
    }
    if (Tasker.Kind == TaskerNone && Os2Present()) {
        Tasker.Kind = TaskerOs2;
    }
    if (Tasker.Kind == TaskerNone && WindowsStandardPresent()) {
        Tasker.Kind = TaskerWindowsStandard;
    }
    if (Tasker.Kind == TaskerNone && DoubleDosPresent()) {
        Tasker.Kind = TaskerDoubleDos;
    }
    if (Tasker.Kind == TaskerDoubleDos) {
        Tasker.DoubleDosStatus = CallWithAX(IntDos, DoubleDosCheck).AL();
        if (Tasker.DoubleDosStatus == DoubleDosSuspended) {
            CallWithAX(IntDos, DoubleDosResume);
        }
    }
}

void GiveTimeSlice() {
    if (Tasker.Kind == TaskerDesqview) {
        CallWithAX(IntBiosServices, DesqviewPause);
    } else if (Tasker.Kind == TaskerDoubleDos) {
        CallWithAX(IntDos, DoubleDosRelease);
    } else {
        bool released = false;
        if (Tasker.TryMultiplexRelease) {
            released = CallWithAX(IntMultiplex, MultiplexRelease).AL() == MultiplexReleased;
            // One refusal stops further attempts until DetectTasker resets the state; the same
            // call still falls through to the DOS idle interrupt below.
            Tasker.TryMultiplexRelease = released;
        }
        if (!released) {
            CallWithAX(IntDosIdle, 0x0000);
        }
    }
    Machine.EnableInterrupts();
}
