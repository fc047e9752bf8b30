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
    regs.AX = 0x2B01;
    regs.CX = 0x4445; // 'DE'
    regs.DX = 0x5351; // 'SQ'
    regs.ES = 0x00B0;
    regs.DI = 0x0000;
    Intr(0x21, regs);
    return regs.AL() != 0xFF;
}

bool WindowsEnhancedPresent() {
    uint8_t al = CallWithAX(0x2F, 0x1600).AL();
    return al != 0x00 && al != 0x80;
}

bool Os2Present() {
    return CallWithAX(0x21, 0x3000).AL() == 20;
}

bool WindowsStandardPresent() {
    return CallWithAX(0x2F, 0x4680).AX == 0x0000;
}

bool DoubleDosPresent() {
    return CallWithAX(0x21, 0xE400).AL() != 0x00;
}

} // namespace

void DetectTasker() {
    Tasker = {};
    TimerMethod = 0;
    if (DesqviewPresent()) {
        Tasker.Kind = TaskerDesqview;
    }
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
        Tasker.DoubleDosStatus = CallWithAX(0x21, 0xE400).AL();
        if (Tasker.DoubleDosStatus == 2) {
            CallWithAX(0x21, 0xEA00);
        }
    }
}

void GiveTimeSlice() {
    if (Tasker.Kind == TaskerDesqview) {
        CallWithAX(0x15, 0x1000); // DESQview pause
    } else if (Tasker.Kind == TaskerDoubleDos) {
        CallWithAX(0x21, 0xEE01); // DoubleDOS release
    } else {
        bool released = false;
        if (Tasker.TryMultiplexRelease) {
            released = CallWithAX(0x2F, 0x1680).AL() == 0x00;
            Tasker.TryMultiplexRelease = released;
        }
        if (!released) {
            CallWithAX(0x28, 0x0000); // DOS idle
        }
    }
    Machine.EnableInterrupts();
}
