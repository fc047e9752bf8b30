/*
 * Checks the emulated DOS and BIOS services by loading registers, passing them to the shared
 * HostMachine object and inspecting what comes back in the same registers. Small helpers build the
 * calls and pack the answers into one comparable value. The tests cover detection calls, the date,
 * the tick counter and the time of day, mostly against the real local clock; the midnight test
 * swaps in a fake one. Because HostMachine outlives each test, a test that changes its date or its
 * clock source has to put it back.
 */
#include "platform/machine/host_clock.h"
#include "platform/machine/interrupts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// Whole ticks in a day: 86400 * 1193180 / 65536 is 1573040.04, rounded down. Valid readings
// therefore run from 0 to 1573039.
constexpr uint32_t TicksPerDay = 1573040;

Registers Call(uint8_t number, uint16_t ax) {
    Registers regs;
    regs.AX = ax;
    HostMachine.Interrupt(number, regs);
    return regs;
}

Registers SetDate(uint16_t year, uint8_t month, uint8_t day) {
    Registers regs;
    regs.SetAH(0x2B);
    regs.CX = year;
    regs.SetDH(month);
    regs.SetDL(day);
    HostMachine.Interrupt(0x21, regs);
    return regs;
}

std::string DateOf(const Registers& regs) {
    return std::to_string(regs.CX) + "-" + std::to_string(regs.DH()) + "-" +
           std::to_string(regs.DL()) + " day " + std::to_string(regs.AL());
}

// Local time now in ticks since midnight, as the BIOS would count them.
uint32_t LocalTicksNow() {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // The 64-bit type matters: late in the day seconds * 1193180 reaches about 1.03e11, far beyond
    // 32 bits.
    uint64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return uint32_t(seconds * 1193180 / 65536);
}

TEST(HostMachine, AnswersAsPlainDosWithoutMultitasker) {
    Registers desqview;
    // AH = 2Bh is the DOS set-date call, so CX and DX are read as a date: year 4445h, month 53h,
    // day 51h. Plain DOS refuses it with AL = FFh, which tells the caller that no multitasker
    // answered.
    desqview.AX = 0x2B01;
    desqview.CX = 0x4445;
    desqview.DX = 0x5351;
    desqview.ES = 0x00B0;
    HostMachine.Interrupt(0x21, desqview);
    EXPECT_EQ(desqview.AL(), 0xFF);

    struct {
        uint8_t Number;
        uint16_t AX;
        uint16_t AnswerAX;
    } const cases[] = {
        {0x21, 0x3000, 0x0005}, // DOS 5.00
        {0x2F, 0x1600, 0x1600}, // no Windows in enhanced mode
        {0x2F, 0x4680, 0x4600}, // nor in real or standard mode
        {0x2F, 0x1680, 0x1680}, // release not supported
        {0x21, 0xE400, 0xE400}, // no DoubleDOS
        {0x21, 0xEA00, 0xEA00}, {0x21, 0xEE01, 0xEE01}, {0x15, 0x1000, 0x1000},
        {0x28, 0x0000, 0x0000}, {0x99, 0x1234, 0x1234}, // unknown interrupt
    };
    for (const auto& c : cases) {
        Registers regs;
        regs.AX = c.AX;
        regs.BX = 0x1111;
        regs.DX = 0x2222;
        Registers answer = regs;
        HostMachine.Interrupt(c.Number, answer);
        EXPECT_EQ(answer.AX, c.AnswerAX) << std::hex << int(c.Number) << " " << c.AX;
        // The version call is exempt because it may return more than AX; the other calls must
        // leave BX and DX as they were.
        if (c.AX != 0x3000) {
            EXPECT_EQ(answer.BX, regs.BX) << std::hex << int(c.Number) << " " << c.AX;
            EXPECT_EQ(answer.DX, regs.DX) << std::hex << int(c.Number) << " " << c.AX;
        }
    }
}

TEST(HostMachine, DateIsTheProgramsOwnAndSetDateValidates) {
    Registers today = Call(0x21, 0x2A00);
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    EXPECT_EQ(today.CX, local.tm_year + 1900);
    EXPECT_EQ(today.DH(), local.tm_mon + 1);
    EXPECT_EQ(today.DL(), local.tm_mday);
    EXPECT_EQ(today.AL(), local.tm_wday);

    EXPECT_EQ(SetDate(2000, 2, 29).AL(), 0x00);
    EXPECT_EQ(DateOf(Call(0x21, 0x2A00)), "2000-2-29 day 2");
    EXPECT_EQ(SetDate(1980, 1, 1).AL(), 0x00);
    EXPECT_EQ(DateOf(Call(0x21, 0x2A00)), "1980-1-1 day 2");

    struct {
        // Covers both ends of the accepted years, 1980 to 2099, a leap day in a common year, a
        // 31st in a 30-day month, and zero or excessive fields. The last entry is the multitasker
        // probe from the first test.
        uint16_t Year;
        uint8_t Month, Day;
    } const refused[] = {{1979, 12, 31}, {2100, 1, 1},  {2025, 2, 29}, {2026, 4, 31},
                         {2026, 0, 1},   {2026, 13, 1}, {2026, 1, 0},  {0x4445, 0x53, 0x51}};
    for (const auto& date : refused) {
        EXPECT_EQ(SetDate(date.Year, date.Month, date.Day).AL(), 0xFF)
            << date.Year << "-" << int(date.Month) << "-" << int(date.Day);
        // A refused date must leave the earlier one, 1980-1-1, in force.
        EXPECT_EQ(DateOf(Call(0x21, 0x2A00)), "1980-1-1 day 2");
    }

    localtime_r(&now, &local);
    EXPECT_EQ(local.tm_year + 1900, today.CX); // the system clock is untouched
    // Gives the shared machine today's date again for whatever test runs next.
    SetDate(today.CX, today.DH(), today.DL());
}

TEST(HostMachine, TicksFollowTheLocalClock) {
    uint32_t before = LocalTicksNow();
    uint32_t ticks = HostMachine.ReadTickCounter();
    uint32_t after = LocalTicksNow();
    ASSERT_LT(ticks, TicksPerDay);
    // LocalTicksNow drops the fraction of a second, so the true count may be up to 18.2 ticks
    // beyond it; hence the 19 above, while one tick below absorbs rounding.
    if (after >= before) { // not across midnight
        EXPECT_GE(ticks + 1, before);
        EXPECT_LE(ticks, after + 19);
    }
}

uint32_t CounterReading() {
    return HostMachine.ReadTickCounter();
}

uint32_t BiosTimeReading() {
    Registers regs = Call(0x1A, 0x0000);
    return uint32_t(regs.CX) << 16 | regs.DX;
}

// Hour, minute, second and hundredths packed from high byte to low. The result is not a tick count
// and serves only to tell readings apart.
uint32_t DosTimeReading() {
    Registers regs = Call(0x21, 0x2C00);
    return uint32_t(regs.CX) << 16 | regs.DX;
}

// A loop spinning on any of the three readings sees the clock move: the
// third reading in a row lies in a later tick than the first.
TEST(HostMachine, SpinningReadingsFindTheNextTick) {
    for (uint32_t (*read)() : {CounterReading, BiosTimeReading, DosTimeReading}) {
        uint32_t first = read();
        read();
        EXPECT_NE(read(), first);
    }
    EXPECT_LT(BiosTimeReading(), TicksPerDay);
}

// DOS counts time in ticks: the time lies between two tick readings and is
// exactly the conversion of one tick count.
TEST(HostMachine, DosTimeIsTheTicksConverted) {
    uint32_t before = HostMachine.ReadTickCounter();
    Registers time = Call(0x21, 0x2C00);
    uint32_t after = HostMachine.ReadTickCounter();
    EXPECT_LT(time.CH(), 24);
    EXPECT_LT(time.CL(), 60);
    EXPECT_LT(time.DH(), 60);
    EXPECT_LT(time.DL(), 100);
    if (after < before) {
        return; // across midnight
    }
    uint32_t hundredths = time.CH() * 360000 + time.CL() * 6000 + time.DH() * 100 + time.DL();
    bool converted = false;
    for (uint32_t tick = before; tick <= after; ++tick) {
        // A tick lasts 65536 / 1193180 s, so tick 18 becomes 98 hundredths. The product needs 64
        // bits.
        converted = converted || uint32_t(uint64_t(tick) * 6553600 / 1193180) == hundredths;
    }
    EXPECT_TRUE(converted) << before << " " << hundredths << " " << after;
}

} // namespace

namespace {

timespec FakeNow;

timespec FakeWallClock() {
    return FakeNow;
}

// Time of day through interrupt 1Ah function 00h: ticks and the midnight report.
struct TimeOfDay {
    uint32_t Ticks;
    uint8_t MidnightReport;
};

TimeOfDay ReadTimeOfDay(time_t seconds, long nanoseconds) {
    FakeNow = {seconds, nanoseconds};
    Registers regs = Call(0x1A, 0x0000);
    // CX holds the high word of the count and DX the low one: 0018h and 00AEh give 1573038.
    return {uint32_t(regs.CX) << 16 | regs.DX, regs.AL()};
}

TEST(HostMachine, MidnightIsReportedOnceByTheFirstReadingOfTheNewDay) {
    const char* savedZone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards savedZone is
    // only tested for null, to tell an unset variable from an empty one.
    std::string zone = savedZone != nullptr ? savedZone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    timespec (*realClock)() = HostWallClock;
    HostWallClock = FakeWallClock;

    const time_t lastSecond = 1798761599; // 2026-12-31 23:59:59 UTC
    ReadTimeOfDay(lastSecond, 0);         // whatever day the clock saw before
    TimeOfDay late = ReadTimeOfDay(lastSecond, 900000000);
    TimeOfDay first = ReadTimeOfDay(lastSecond + 1, 0);
    TimeOfDay second = ReadTimeOfDay(lastSecond + 1, 100000000);
    TimeOfDay third = ReadTimeOfDay(lastSecond + 2, 0);

    // Clock and zone are restored before any expectation is checked, so the results below are
    // judged with the real environment back in place.
    HostWallClock = realClock;
    if (savedZone != nullptr) {
        setenv("TZ", zone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    EXPECT_EQ(late.MidnightReport, 0);
    EXPECT_EQ(late.Ticks, 1573038u); // 86399.9 s
    EXPECT_EQ(first.MidnightReport, 1);
    EXPECT_EQ(first.Ticks, 0u);
    EXPECT_EQ(second.MidnightReport, 0);
    EXPECT_EQ(third.MidnightReport, 0);
    EXPECT_EQ(third.Ticks, 18u); // one second into the day
}

} // namespace
