#include "tasking/delay.h"

#include "platform/machine.h"
#include "tasking/tasker.h"
#include "tests/support/scripted_machine.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t LastTickOfDay = TicksPerDay - 1;

// The log as one letter a call: b BIOS time of day, h DOS time, c tick
// counter, s time slice (DOS idle), g get date, d set date.
std::string Trace() {
    std::string trace;
    for (const MachineCall& call : MachineLog()) {
        if (call.TickRead) {
            trace += 'c';
        } else if (call.Number == 0x1A && call.In.AH() == 0x00) {
            trace += 'b';
        } else if (call.Number == 0x28) {
            trace += 's';
        } else if (call.Number == 0x21 && call.In.AH() == 0x2C) {
            trace += 'h';
        } else if (call.Number == 0x21 && call.In.AH() == 0x2A) {
            trace += 'g';
        } else if (call.Number == 0x21 && call.In.AH() == 0x2B) {
            trace += 'd';
        } else {
            trace += '?';
        }
    }
    return trace;
}

std::string Repeat(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// Plain DOS whose first time slice has already met the refused multiplex
// release, so that every slice is one DOS idle call of one tick.
class DelayTest : public ScriptedMachineTest {
  protected:
    void SetUp() override {
        ScriptedMachineTest::SetUp();
        DetectTasker();
        GiveTimeSlice();
        ClearMachineLog();
    }
};

struct DelayCase {
    const char* Name;
    uint8_t Method;
    int16_t Count;
    uint32_t StartTick;
    std::string Trace;
    uint32_t EndTick;
    uint8_t EndDay; // of December 2026
};

void PrintTo(const DelayCase& row, std::ostream* out) {
    *out << row.Name;
}

class DelayCaseTest : public DelayTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayCaseTest, ReadsAndGivesSlicesUntilTheCountHasPassed) {
    const DelayCase& c = GetParam();
    UseTimerMethod(TimerMethodKind(c.Method));
    SetVirtualTicks(c.StartTick);

    DelayTicks(c.Count);

    EXPECT_EQ(Trace(), c.Trace);
    EXPECT_EQ(VirtualTicks(), c.EndTick);
    EXPECT_EQ(VirtualDate().Day, c.EndDay);
    EXPECT_EQ(VirtualDate().Month, 12);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, DelayCaseTest,
    ::testing::Values(
        DelayCase{"BiosNine", 0, 9, 100, "bb" + Repeat("sb", 9), 110, 22},
        DelayCase{"BiosZero", 0, 0, 100, "bbsb", 102, 22},
        DelayCase{"BiosNegative", 0, -3, 100, "bbsb", 102, 22},
        DelayCase{"BiosLowWordWraps", 0, 9, 0xFFFD, "bb" + Repeat("sb", 9), 0x10007, 22},
        // The step across the restart is larger than any count: the wait
        // ends at the first reading after midnight, with the date moved on.
        DelayCase{"BiosSpansMidnight", 0, 9, LastTickOfDay - 2, "bbsbsbgd", 0, 23},
        DelayCase{"BiosMidnightWhileWaitingForTheClock", 0, 9, LastTickOfDay,
                  "bbgd" + Repeat("sb", 9), 9, 23},
        // 49 hundredths; from tick 1 (5) they reach 54 at tick 10.
        DelayCase{"DosNine", 1, 9, 0, "hh" + Repeat("sh", 9), 10, 22},
        DelayCase{"DosOne", 1, 1, 0, "hhsh", 2, 22}, DelayCase{"DosTwo", 1, 2, 0, "hhshsh", 3, 22},
        DelayCase{"DosZero", 1, 0, 0, "hhsh", 2, 22},
        DelayCase{"DosNegative", 1, -3, 0, "hhsh", 2, 22},
        DelayCase{"CounterNine", 2, 9, 100, "cc" + Repeat("sc", 9), 110, 22},
        DelayCase{"CounterZero", 2, 0, 100, "ccsc", 102, 22},
        DelayCase{"CounterNegative", 2, -3, 100, "ccsc", 102, 22},
        DelayCase{"CounterSpansMidnight", 2, 9, LastTickOfDay - 2, "cc" + Repeat("sc", 9), 7, 22},
        DelayCase{"CounterRestartsWhileWaitingForTheClock", 2, 9, LastTickOfDay,
                  "cc" + Repeat("sc", 9), 9, 22},
        DelayCase{"MethodThreeReturnsAtOnce", 3, 9, 100, "", 100, 22},
        DelayCase{"Method255ReturnsAtOnce", 255, 9, 100, "", 100, 22}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DelayTest, ReadingsUseTheAgreedRegisters) {
    struct {
        uint8_t Method;
        std::string Reading;
    } const cases[] = {{0, "1A -> DX=0064"}, {1, "21 AX=2C00 -> DX=0531"}};
    for (const auto& c : cases) {
        SetVirtualTicks(100);
        ClearMachineLog();
        UseTimerMethod(TimerMethodKind(c.Method));
        DelayTicks(1);
        ASSERT_FALSE(MachineLog().empty());
        EXPECT_EQ(FormatCall(MachineLog().front()), c.Reading) << int(c.Method);
    }
}

// Hundredths from a queue; the last one repeats.
InterruptScript DosHundredths(std::deque<uint8_t> values) {
    return [values](uint8_t number, Registers& regs) mutable {
        if (number != 0x21 || regs.AH() != 0x2C) {
            return false;
        }
        regs.DX = values.front();
        if (values.size() > 1) {
            values.pop_front();
        }
        return true;
    };
}

TEST_F(DelayTest, DosHundredthsFrom95To3CountEight) {
    SetInterruptScript(DosHundredths({90, 95, 3, 6, 50}));
    // 11 hundredths: 95 -> 3 gives 8, 3 -> 6 the last 3.
    DelayDosHundredths(2);
    EXPECT_EQ(Trace(), "hhshsh");
}

TEST_F(DelayTest, DosHundredthsKeepCountingAcrossTheSecond) {
    SetInterruptScript(DosHundredths({40, 41, 99, 0, 5}));
    // 49 hundredths: 41 -> 99 gives 58.
    DelayDosHundredths(9);
    EXPECT_EQ(Trace(), "hhsh");
}

// The BIOS time of day answered from the virtual clock, with the midnight
// report given as the value report on the reading numbered reportAt.
InterruptScript BiosTimeWithReport(int reportAt, uint8_t report) {
    return [reportAt, report, reading = 0](uint8_t number, Registers& regs) mutable {
        if (number != 0x1A || regs.AH() != 0x00) {
            return false;
        }
        regs.CX = uint16_t(VirtualTicks() >> 16);
        regs.DX = uint16_t(VirtualTicks());
        regs.SetAL(++reading == reportAt ? report : 0);
        return true;
    };
}

TEST_F(DelayTest, BiosMidnightReportMovesTheDateOnlyWhenItIsOne) {
    struct {
        uint8_t Report;
        std::string Trace;
        uint8_t Day;
    } const cases[] = {
        {1, "bbsbgdsb", 23},
        {2, "bbsbsb", 22},
        {0x80, "bbsbsb", 22},
    };
    for (const auto& c : cases) {
        UseScriptedMachine();
        SetUp();
        SetInterruptScript(BiosTimeWithReport(3, c.Report));
        DelayBiosTicks(2);
        EXPECT_EQ(Trace(), c.Trace) << int(c.Report);
        EXPECT_EQ(VirtualDate().Day, c.Day) << int(c.Report);
    }
}

TEST_F(DelayTest, DateMovesOnOnceForOneMidnight) {
    SetVirtualTicks(LastTickOfDay - 2);
    DelayBiosTicks(9);
    ClearMachineLog();
    DelayBiosTicks(9);
    EXPECT_EQ(Trace(), "bb" + Repeat("sb", 9));
    EXPECT_EQ(VirtualDate().Day, 23);
}

TEST_F(DelayTest, LongCounterWaitSpanningMidnightLastsItsCount) {
    SetVirtualTicks(LastTickOfDay - 1000);
    SetTicksPerIdleCall(7);
    DelayCounterTicks(5000);
    // Started at the tick after the first reading; ends at the first
    // reading at least 5000 ticks on.
    uint32_t start = LastTickOfDay - 999;
    uint32_t elapsed = VirtualTicks() + TicksPerDay - start;
    EXPECT_GE(elapsed, 5000u);
    EXPECT_LT(elapsed, 5000u + 7);
}

struct DateCase {
    DosDate Before;
    DosDate After;
    uint16_t February;
};

TEST_F(DelayTest, AdvanceDateMovesOnOneDay) {
    const DateCase cases[] = {
        {{2024, 2, 28}, {2024, 2, 29}, 29},   {{2025, 2, 28}, {2025, 3, 1}, 28},
        {{2024, 2, 29}, {2024, 3, 1}, 29},    {{2026, 4, 30}, {2026, 5, 1}, 28},
        {{2026, 12, 31}, {2027, 1, 1}, 28},   {{2000, 2, 28}, {2000, 2, 29}, 29},
        {{2026, 12, 22}, {2026, 12, 23}, 28},
    };
    for (const DateCase& c : cases) {
        SetVirtualDate(c.Before);
        ClearMachineLog();
        AdvanceDate();
        DosDate after = VirtualDate();
        std::string label = std::to_string(c.Before.Year) + "-" + std::to_string(c.Before.Month) +
                            "-" + std::to_string(c.Before.Day);
        EXPECT_EQ(after.Year, c.After.Year) << label;
        EXPECT_EQ(after.Month, c.After.Month) << label;
        EXPECT_EQ(after.Day, c.After.Day) << label;
        EXPECT_EQ(MonthLengths[1], c.February) << label;
        EXPECT_EQ(Trace(), "gd") << label;
    }
}

TEST_F(DelayTest, AdvanceDatePassesTheNewDateToSetDate) {
    SetVirtualDate({2026, 12, 31});
    AdvanceDate();
    ASSERT_EQ(MachineLog().size(), 2u);
    EXPECT_EQ(FormatCall(MachineLog()[0]), "21 AX=2A00 -> AX=2A04 CX=07EA DX=0C1F");
    EXPECT_EQ(FormatCall(MachineLog()[1]), "21 AX=2B00 CX=07EB DX=0101");
}

// Wall clocks a host may have: one that stands still, and one that is set
// back, or moved on, by an hour at every reading (a sysop's date command,
// NTP stepping the clock).
constexpr time_t SomeMoment = 1798761600; // 2027-01-01 00:00 UTC

timespec StandingClock() {
    return {SomeMoment, 500000000};
}

timespec ClockSetBack() {
    static time_t at = SomeMoment;
    at -= 3600;
    return {at, 0};
}

timespec ClockMovedOn() {
    static time_t at = SomeMoment;
    at += 3600;
    return {at, 0};
}

// On the host a delay lasts its ticks (method 1 its 49 hundredths) on the
// steady clock, whatever the wall clock does: neither for ever nor cut
// short. Each case runs in a child that an alarm ends if it never returns.
TEST(HostDelay, DelaysLastTheirLengthOnTheSteadyClockWhateverTheWallClockDoes) {
    const struct {
        const char* Name;
        timespec (*Clock)();
    } clocks[] = {
        {"standing still", StandingClock},
        {"set back", ClockSetBack},
        {"moved on", ClockMovedOn},
    };
    for (const auto& clock : clocks) {
        for (TimerMethodKind method :
             {TimerMethodKind::BiosTimeOfDay, TimerMethodKind::DosHundredths,
              TimerMethodKind::TickCounter}) {
            SCOPED_TRACE(std::string(clock.Name) + ", method " + std::to_string(int(method)));
            EXPECT_EXIT(
                {
                    alarm(5);
                    HostWallClock = clock.Clock;
                    UseHostMachine();
                    UseTimerMethod(method);
                    int64_t start = SteadyNanoseconds();
                    DelayTicks(9);
                    int64_t took = SteadyNanoseconds() - start;
                    int64_t least = method == TimerMethodKind::DosHundredths
                                        ? 49 * int64_t(10000000)
                                        : 9 * TickNanoseconds;
                    std::fprintf(stderr, "took %lld ns\n", (long long)took);
                    std::_Exit(took >= least ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
}

} // namespace
