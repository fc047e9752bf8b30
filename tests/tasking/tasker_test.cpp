/*
 * Checks multitasker detection and time slices by the exact interrupt calls they make. Each
 * Environment row pairs a script, which answers the calls as one multitasker would, with the log
 * lines expected from DetectTasker, from the first GiveTimeSlice and from later ones. The order
 * matters: detection sets the shared Tasker state, and the first slice can change what later
 * slices call. Calls that a script declines get the scripted machine's plain DOS answers.
 */
#include "tasking/tasker.h"

#include "tasking/delay.h"
#include "tests/support/scripted_machine.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// An environment: how its multitasker answers, and what the program does
// under it.
struct Environment {
    const char* Name;
    InterruptScript Answers; // empty: plain DOS
    uint8_t Kind;
    Lines Detection;    // DetectTasker's calls
    // The first slice differs from later ones where the multiplex release is refused: it tries the
    // release and then idles, after which slices go straight to DOS idle.
    Lines FirstSlice;   // the first GiveTimeSlice
    Lines LaterSlice;   // every later one
    uint8_t Status = 0; // Tasker.DoubleDosStatus, under DoubleDOS
};

// A log line gives the interrupt number and input registers, then after the arrow the registers
// that changed. A line without an arrow is a call that came back unchanged.
const std::string DesqviewAbsent = "21 AX=2B01 CX=4445 DX=5351 ES=00B0 -> AX=2BFF";
const std::string DesqviewFound = "21 AX=2B01 CX=4445 DX=5351 ES=00B0 -> AX=2B02 BX=0200";
const std::string EnhancedAbsent = "2F AX=1600";
const std::string Dos500 = "21 AX=3000 -> AX=0005";
// AL is 0 in this answer too, yet detection must go on to DoubleDOS; the row that finds standard
// mode has the whole AX at 0.
const std::string StandardAbsent = "2F AX=4680 -> AX=4600";
const std::string DoubleDosAbsent = "21 AX=E400";
const std::string Release = "2F AX=1680 -> AX=1600";
const std::string ReleaseRefused = "2F AX=1680";
const std::string DosIdle = "28";
const std::string DesqviewPause = "15 AX=1000";
const std::string DoubleDosRelease = "21 AX=EE01";

bool Desqview(uint8_t number, Registers& regs) {
    if (number == 0x21 && regs.AX == 0x2B01) {
        regs.AX = 0x2B02;
        regs.BX = 0x0200; // version 2.00
        return true;
    }
    return false;
}

bool WindowsEnhanced(uint8_t number, Registers& regs) {
    if (number == 0x2F && regs.AX == 0x1600) {
        // The major version is in AL and the minor in AH, so 0A03 reads as 3 and 10.
        regs.AX = 0x0A03; // 3.10
        return true;
    }
    if (number == 0x2F && regs.AX == 0x1680) {
        regs.SetAL(0);
        return true;
    }
    return false;
}

InterruptScript DosVersion(uint8_t major, uint8_t minor) {
    return [=](uint8_t number, Registers& regs) {
        if (number == 0x21 && regs.AH() == 0x30) {
            // The major version goes in the low byte: 20 and 30 give 1E14, 10 and 0 give 000A.
            regs.AX = uint16_t(minor << 8 | major);
            return true;
        }
        // The release is accepted whatever the version, so the version 10 row expects no
        // multitasker and still gets release calls as its slices.
        if (number == 0x2F && regs.AX == 0x1680) {
            regs.SetAL(0);
            return true;
        }
        return false;
    };
}

bool WindowsStandard(uint8_t number, Registers& regs) {
    if (number == 0x2F && regs.AX == 0x4680) {
        regs.AX = 0;
        return true;
    }
    return false;
}

// Only the status call is answered. Detection is expected to make it twice, and for status 2 to
// add a call with AX=EA00.
InterruptScript DoubleDos(uint8_t status) {
    return [=](uint8_t number, Registers& regs) {
        if (number == 0x21 && regs.AH() == 0xE4) {
            regs.SetAL(status);
            return true;
        }
        return false;
    };
}

bool WindowsAnswering80h(uint8_t number, Registers& regs) {
    if (number == 0x2F && regs.AX == 0x1600) {
        // An AL of 80 counts as no enhanced mode, so detection must carry on with the DOS version.
        regs.SetAL(0x80);
        return true;
    }
    return false;
}

// The rows fix the order of detection: DESQview, enhanced mode, DOS version, standard mode,
// DoubleDOS. Each expected list stops at the check that succeeds.
std::vector<Environment> Environments() {
    return {
        {"PlainDos",
         nullptr,
         TaskerNone,
         {DesqviewAbsent, EnhancedAbsent, Dos500, StandardAbsent, DoubleDosAbsent},
         {ReleaseRefused, DosIdle},
         {DosIdle}},
        {"Desqview", Desqview, TaskerDesqview, {DesqviewFound}, {DesqviewPause}, {DesqviewPause}},
        {"WindowsEnhanced",
         WindowsEnhanced,
         TaskerWindowsEnhanced,
         {DesqviewAbsent, "2F AX=1600 -> AX=0A03"},
         {Release},
         {Release}},
        {"Os2",
         DosVersion(20, 30),
         TaskerOs2,
         {DesqviewAbsent, EnhancedAbsent, "21 AX=3000 -> AX=1E14"},
         {Release},
         {Release}},
        {"DosVersion10IsNotOs2",
         DosVersion(10, 0),
         TaskerNone,
         {DesqviewAbsent, EnhancedAbsent, "21 AX=3000 -> AX=000A", StandardAbsent, DoubleDosAbsent},
         {Release},
         {Release}},
        {"WindowsStandard",
         WindowsStandard,
         TaskerWindowsStandard,
         {DesqviewAbsent, EnhancedAbsent, Dos500, "2F AX=4680 -> AX=0000"},
         {ReleaseRefused, DosIdle},
         {DosIdle}},
        {"WindowsCheckAnswering80hIsNotEnhanced",
         WindowsAnswering80h,
         TaskerNone,
         {DesqviewAbsent, "2F AX=1600 -> AX=1680", Dos500, StandardAbsent, DoubleDosAbsent},
         {ReleaseRefused, DosIdle},
         {DosIdle}},
        {"DoubleDosStatus1",
         DoubleDos(1),
         TaskerDoubleDos,
         {DesqviewAbsent, EnhancedAbsent, Dos500, StandardAbsent, "21 AX=E400 -> AX=E401",
          "21 AX=E400 -> AX=E401"},
         {DoubleDosRelease},
         {DoubleDosRelease},
         1},
        {"DoubleDosStatus2",
         DoubleDos(2),
         TaskerDoubleDos,
         {DesqviewAbsent, EnhancedAbsent, Dos500, StandardAbsent, "21 AX=E400 -> AX=E402",
          "21 AX=E400 -> AX=E402", "21 AX=EA00"},
         {DoubleDosRelease},
         {DoubleDosRelease},
         2},
        {"DesqviewBeforeWindows",
         [](uint8_t number, Registers& regs) {
             // Both would answer, but DESQview is asked first, so the expected detection is one
             // call and Windows is not asked.
             return Desqview(number, regs) || WindowsEnhanced(number, regs);
         },
         TaskerDesqview,
         {DesqviewFound},
         {DesqviewPause},
         {DesqviewPause}},
    };
}

void PrintTo(const Environment& row, std::ostream* out) {
    *out << row.Name;
}

class TaskerTest : public ScriptedMachineTest, public ::testing::WithParamInterface<Environment> {
  protected:
    // Each slice must end with interrupts enabled, after its last call.
    Lines Slice() {
        ClearMachineLog();
        uint32_t enables = EnableInterruptsCalls();
        GiveTimeSlice();
        EXPECT_EQ(EnableInterruptsCalls(), enables + 1);
        // Equal sizes mean that no call was logged after the enable. A first slice under plain DOS
        // makes two calls, so the size noted at the enable must be 2.
        EXPECT_EQ(LogSizeAtLastEnable(), MachineLog().size());
        return MachineLogLines();
    }
};

TEST_P(TaskerTest, DetectsAndGivesSlicesWithExactCalls) {
    const Environment& environment = GetParam();
    SetInterruptScript(environment.Answers);
    // This timer method and the false below differ from what detection must leave behind, so the
    // checks after it show that DetectTasker sets both.
    UseTimerMethod(TimerMethodKind(7));
    Tasker.TryMultiplexRelease = false;

    DetectTasker();
    EXPECT_EQ(Tasker.Kind, environment.Kind);
    EXPECT_EQ(TimerMethod, TimerMethodKind::BiosTimeOfDay);
    EXPECT_TRUE(Tasker.TryMultiplexRelease);
    // The detection calls have to be compared before Slice, which clears the log.
    EXPECT_EQ(MachineLogLines(), environment.Detection);
    if (environment.Kind == TaskerDoubleDos) {
        EXPECT_EQ(Tasker.DoubleDosStatus, environment.Status);
    }

    EXPECT_EQ(Slice(), environment.FirstSlice);
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(Slice(), environment.LaterSlice) << "turn " << turn;
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, TaskerTest, ::testing::ValuesIn(Environments()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
