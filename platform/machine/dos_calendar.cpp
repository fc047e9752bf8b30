#include "platform/machine/dos_calendar.h"

namespace {

constexpr uint16_t FirstYear = 1980;
constexpr uint16_t LastYear = 2099;

bool IsLeapYear(uint16_t year) {
    return year % 4 == 0;
}

} // namespace

uint8_t DaysInMonth(uint16_t year, uint8_t month) {
    static const uint8_t Lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Lengths[month - 1];
}

bool IsValidDosDate(uint16_t year, uint8_t month, uint8_t day) {
    return year >= FirstYear && year <= LastYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

uint8_t DayOfWeek(DosDate date) {
    uint32_t days = 0;
    for (uint16_t year = FirstYear; year < date.Year; ++year) {
        days += IsLeapYear(year) ? 366 : 365;
    }
    for (uint8_t month = 1; month < date.Month; ++month) {
        days += DaysInMonth(date.Year, month);
    }
    days += date.Day - 1;
    return uint8_t((days + 2) % 7); // 1 January 1980 was a Tuesday
}
