/*
 * Stands in for the machine by answering interrupts and tick readings from state kept in this
 * file. ScriptedInterrupt moves the clock for repeated readings, offers the call to the script,
 * falls back to the default answers, moves the clock for idle calls and logs the result. All tests
 * of a process share this state, so each has to start with UseScriptedMachine.
 */
#include "tests/support/scripted_machine.h"

#include <cstdio>

namespace {

const DosDate StartDate = {2026, 12, 22};

std::vector<MachineCall> Log;
InterruptScript Script;
uint32_t Ticks = 0;
// Set when the clock crosses midnight and cleared by the first default answer to a time-of-day
// reading, so one crossing is reported once, however many midnights went by before it.
bool MidnightReport = false;
uint32_t IdleTicks = 1;
DosDate Date = StartDate;
bool LastCallWasReading = false;
uint32_t EnableCalls = 0;
size_t LogSizeAtEnable = 0;

// Looks at the registers as the caller passed them, so it has to run before anything answers the
// call.
bool IsIdleCall(uint8_t number, const Registers& regs) {
    return number == IntDosIdle || (number == IntMultiplex && regs.AX == MultiplexRelease) ||
           (number == IntBiosServices && regs.AX == DesqviewPause) ||
           (number == IntDos && regs.AH() == FunctionOf(DoubleDosRelease));
}

bool IsReading(uint8_t number, const Registers& regs) {
    return (number == IntTimeOfDay && regs.AH() == FunctionOf(ReadTimeOfDay)) ||
           (number == IntDos && regs.AH() == DosGetTime);
}

// A reading right after another one finds the clock a tick on.
void NoteReading() {
    if (LastCallWasReading) {
        AdvanceVirtualTicks(1);
    }
    LastCallWasReading = true;
}

void AnswerDos(Registers& regs) {
    switch (regs.AH()) {
    case DosGetDate:
        regs.CX = Date.Year;
        regs.SetDH(Date.Month);
        regs.SetDL(Date.Day);
        regs.SetAL(DayOfWeek(Date));
        break;
    case DosSetDate: {
        // A refused date leaves Date as it was; only AL tells the caller.
        bool valid = IsValidDosDate(regs.CX, regs.DH(), regs.DL());
        if (valid) {
            Date = {regs.CX, regs.DH(), regs.DL()};
        }
        regs.SetAL(valid ? DosDateSet : DosDateRefused);
        break;
    }
    case DosGetTime: {
        // An hour has 360000 hundredths and a minute 6000: 4530025 gives hour 12, minute 755 % 60
        // = 35, second 45300 % 60 = 0 and hundredth 25.
        uint64_t hundredths = TicksToHundredths(Ticks);
        regs.SetCH(uint8_t(hundredths / 360000));
        regs.SetCL(uint8_t(hundredths / 6000 % 60));
        regs.SetDH(uint8_t(hundredths / 100 % 60));
        regs.SetDL(uint8_t(hundredths % 100));
        break;
    }
    case DosGetVersion:
        regs.AX = HostDosVersion;
        regs.BX = 0;
        regs.CX = 0;
        break;
    default:
        break;
    }
}

void AnswerDefault(uint8_t number, Registers& regs) {
    switch (number) {
    case IntDos:
        AnswerDos(regs);
        break;
    case IntMultiplex:
        if (regs.AX != MultiplexRelease) { // checks: nothing installed; release unsupported
            regs.SetAL(0);
        }
        break;
    case IntTimeOfDay:
        if (regs.AH() == FunctionOf(ReadTimeOfDay)) {
            // The count is split into two words: 0001A2B3h gives CX = 0001h and DX = A2B3h.
            regs.CX = uint16_t(Ticks >> 16);
            regs.DX = uint16_t(Ticks);
            regs.SetAL(MidnightReport ? 1 : 0);
            MidnightReport = false;
        }
        break;
    default:
        break;
    }
}

void ScriptedInterrupt(uint8_t number, Registers& regs) {
    MachineCall call;
    call.Number = number;
    call.In = regs;
    // Done before the call is answered, so that the second of two readings already returns the
    // moved clock.
    if (IsReading(number, regs)) {
        NoteReading();
    } else {
        LastCallWasReading = false;
    }
    // Decided before the script runs, since its answer may overwrite the AX or AH that marks an
    // idle call.
    bool idle = IsIdleCall(number, regs);
    if (!(Script && Script(number, regs))) {
        AnswerDefault(number, regs);
    }
    // The clock moves after the answer, so a script sees the time at which the idle call began.
    if (idle) {
        AdvanceVirtualTicks(IdleTicks);
    }
    call.Out = regs;
    Log.push_back(call);
}

uint32_t ScriptedReadTickCounter() {
    // Shares the flag with the interrupt readings, so a loop that mixes both kinds still sees time
    // pass.
    NoteReading();
    MachineCall call;
    call.TickRead = true;
    call.Out.CX = uint16_t(Ticks >> 16);
    call.Out.DX = uint16_t(Ticks);
    Log.push_back(call);
    return Ticks;
}

void ScriptedEnableInterrupts() {
    ++EnableCalls;
    // Kept so that a test can tell whether any logged call came after the last enable.
    LogSizeAtEnable = Log.size();
}

const MachineServices ScriptedMachine = {ScriptedInterrupt, ScriptedReadTickCounter,
                                         ScriptedEnableInterrupts};

// Without before, registers that are not zero are shown; with it, those whose value differs. AX
// going from 2B01h to 2BFFh adds " AX=2BFF", while an unchanged CX is left out.
void AppendRegisters(std::string& text, const Registers& regs, const Registers* before) {
    struct Field {
        const char* Name;
        uint16_t Registers::*Member;
    };
    static const Field Fields[] = {{"AX", &Registers::AX}, {"BX", &Registers::BX},
                                   {"CX", &Registers::CX}, {"DX", &Registers::DX},
                                   {"SI", &Registers::SI}, {"DI", &Registers::DI},
                                   {"ES", &Registers::ES}};
    for (const Field& field : Fields) {
        uint16_t value = regs.*field.Member;
        bool shown = before ? value != before->*field.Member : value != 0;
        if (shown) {
            char part[16];
            std::snprintf(part, sizeof part, " %s=%04X", field.Name, value);
            text += part;
        }
    }
    if (regs.Carry && (before == nullptr || !before->Carry)) {
        text += " CF";
    }
}

} // namespace

void UseScriptedMachine() {
    Machine = ScriptedMachine;
    Log.clear();
    Script = nullptr;
    Ticks = 0;
    MidnightReport = false;
    IdleTicks = 1;
    Date = StartDate;
    LastCallWasReading = false;
    EnableCalls = 0;
    LogSizeAtEnable = 0;
}

// The script is dropped here, as it may hold references to locals of the finished test. The log
// and the clock stay until the next UseScriptedMachine.
void UseHostMachine() {
    Machine = HostMachine;
    Script = nullptr;
}

const std::vector<MachineCall>& MachineLog() {
    return Log;
}

void ClearMachineLog() {
    Log.clear();
    // The old size would refer to entries that are gone. The count of enable calls is kept.
    LogSizeAtEnable = 0;
}

void SetInterruptScript(InterruptScript script) {
    Script = std::move(script);
}

uint32_t VirtualTicks() {
    return Ticks;
}

void SetVirtualTicks(uint32_t ticks) {
    Ticks = ticks % TicksPerDay;
    // Otherwise a reading just before this call would push the next one a tick past the time set.
    LastCallWasReading = false;
}

void AdvanceVirtualTicks(uint32_t ticks) {
    // Added in 64 bits so that a large step cannot wrap before the midnight test. From TicksPerDay
    // - 1, a step of 3 sets the report and leaves the clock at 2.
    uint64_t next = uint64_t(Ticks) + ticks;
    if (next >= TicksPerDay) {
        MidnightReport = true;
    }
    Ticks = uint32_t(next % TicksPerDay);
}

bool MidnightReportPending() {
    return MidnightReport;
}

uint32_t TicksPerIdleCall() {
    return IdleTicks;
}

void SetTicksPerIdleCall(uint32_t ticks) {
    IdleTicks = ticks;
}

DosDate VirtualDate() {
    return Date;
}

void SetVirtualDate(DosDate date) {
    Date = date;
}

uint32_t EnableInterruptsCalls() {
    return EnableCalls;
}

size_t LogSizeAtLastEnable() {
    return LogSizeAtEnable;
}

std::string FormatCall(const MachineCall& call) {
    std::string text;
    if (call.TickRead) {
        char value[16];
        std::snprintf(value, sizeof value, "%04X%04X", call.Out.CX, call.Out.DX);
        return std::string("tick -> ") + value;
    }
    char number[4];
    std::snprintf(number, sizeof number, "%02X", call.Number);
    text = number;
    AppendRegisters(text, call.In, nullptr);
    std::string answer;
    // The input serves as the base, so only what the answer changed appears after the arrow.
    AppendRegisters(answer, call.Out, &call.In);
    if (!answer.empty()) {
        text += " ->" + answer;
    }
    return text;
}

std::vector<std::string> MachineLogLines() {
    std::vector<std::string> lines;
    for (const MachineCall& call : Log) {
        lines.push_back(FormatCall(call));
    }
    return lines;
}
