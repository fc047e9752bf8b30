// A scripted stand-in for the machine services: every call is logged with
// its registers, a per-test script may answer any interrupt, and time runs
// on a virtual clock so that waits of many seconds finish at once.
//
// Default answers (when the script does not answer) are those of the host:
// plain DOS 5.00, no multitasker, set-date validates its date (the DESQview
// check 2B01h gets AL = FFh), 2Ch from the virtual ticks, 1Ah/00h gives the
// virtual ticks in CX:DX and the midnight report in AL once. Interrupt 2Fh
// answers AL = 0 (nothing installed) except the multiplex release 1680h,
// which is not supported (AL stays 80h); other calls leave the registers as
// they were.
// The DOS date is the machine's own: crossing midnight does not move it,
// only set-date does.
//
// The virtual clock:
// - each idle call (28h, 2Fh/1680h, 15h/1000h, 21h/EEh) moves it on by
//   TicksPerIdleCall ticks (default 1), whether the script answered or not;
// - a reading (tick counter, 1Ah/00h, 21h/2Ch) made right after another
//   reading, with no other call between them, finds it one tick on, so
//   loops that spin on readings see the clock move and never hang;
// - nothing else moves it.
#pragma once

#include "platform/machine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct MachineCall {
    uint8_t Number = 0; // interrupt number; 0 for a tick counter reading
    Registers In;
    Registers Out;         // for a tick counter reading: CX high word, DX low word
    bool TickRead = false; // true: a reading of 0040h:006Ch, Number 0
};

// Installs the scripted machine into Machine and resets it: log and script
// cleared, virtual clock at tick 0 of 2026-12-22, no midnight report, one
// tick per idle call.
void UseScriptedMachine();
// Puts HostMachine back into Machine.
void UseHostMachine();

const std::vector<MachineCall>& MachineLog();
void ClearMachineLog();

// The script gets first go at every interrupt; it returns true when it has
// answered (regs then hold its answer), false to leave the call to the
// default answers. It may move the virtual clock itself.
using InterruptScript = std::function<bool(uint8_t number, Registers& regs)>;
void SetInterruptScript(InterruptScript script);

uint32_t VirtualTicks(); // ticks since midnight of the virtual clock
// Sets the clock; the next reading finds it there, even right after another.
void SetVirtualTicks(uint32_t ticks);
// Moves the clock on; crossing midnight restarts the count from 0 and sets
// the midnight report.
void AdvanceVirtualTicks(uint32_t ticks);
bool MidnightReportPending();

uint32_t TicksPerIdleCall();
void SetTicksPerIdleCall(uint32_t ticks);

// The machine's own DOS date.
DosDate VirtualDate();
void SetVirtualDate(DosDate date);

// EnableInterrupts: how often it was called, and the size of the log at its
// last call (equal to MachineLog().size() when it came after every call).
uint32_t EnableInterruptsCalls();
size_t LogSizeAtLastEnable();

// One line per call, for readable comparisons in tests: the interrupt, its
// nonzero input registers, and after "->" the output registers that changed
// (and carry when set), e.g. "21 AX=2B01 CX=4445 DX=5351 ES=00B0 -> AX=2BFF";
// a tick reading is "tick -> 0000001A".
std::string FormatCall(const MachineCall& call);
std::vector<std::string> MachineLogLines();

// Fixture: scripted machine during the test, host machine afterwards.
class ScriptedMachineTest : public ::testing::Test {
  protected:
    void SetUp() override { UseScriptedMachine(); }
    void TearDown() override { UseHostMachine(); }
};
