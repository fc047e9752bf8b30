// The DOS calendar: the dates that DOS function 2Bh accepts (1980 to 2099,
// every fourth year a leap year, which holds over that range) and the day of
// the week that function 2Ah reports with them.
#pragma once

#include <cstdint>

struct DosDate {
    uint16_t Year;
    uint8_t Month;
    uint8_t Day;
};

// Whether set-date takes the date: year 1980 to 2099, a real day of a month.
bool IsValidDosDate(uint16_t year, uint8_t month, uint8_t day);

// Days of a month (1 to 12) of a year of the range.
uint8_t DaysInMonth(uint16_t year, uint8_t month);

// 0 = Sunday, for a valid date.
uint8_t DayOfWeek(DosDate date);
