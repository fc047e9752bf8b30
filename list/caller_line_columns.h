// The columns of a caller's line in LAST.DAT: six blanks, then the caller's
// name, city, logon time and speed, each padded to its width. The recorder
// writes a line by them, the exports cut one by them.
#pragma once

#include <cstddef>

enum CallerField : int { NameField, CityField, LogonField, SpeedField };

struct CallerLineColumn {
    size_t Start; // from 0
    size_t Width;
};

constexpr CallerLineColumn CallerLineColumns[] = {
    {6, 22},  // NameField
    {28, 23}, // CityField
    {51, 12}, // LogonField
    {63, 9},  // SpeedField
};
constexpr int CallerFieldCount = int(sizeof CallerLineColumns / sizeof CallerLineColumns[0]);

// The blanks before the name.
constexpr size_t CallerLineIndent = CallerLineColumns[NameField].Start;

// Each field begins where the one before it ends.
constexpr bool ColumnsAbut() {
    for (int field = 1; field < CallerFieldCount; ++field) {
        const CallerLineColumn& before = CallerLineColumns[field - 1];
        if (CallerLineColumns[field].Start != before.Start + before.Width) {
            return false;
        }
    }
    return true;
}
static_assert(ColumnsAbut());
