// A caller's line of LAST.DAT built and read by the list's own columns, for
// the tests that compare the lists the built programs leave.
#pragma once

#include "list/caller_line_columns.h"

#include <string>

// The line the recorder writes: each field padded to its width, never cut.
inline std::string ListedCallerLine(const std::string& name, const std::string& city,
                                    const std::string& logon, const std::string& speed) {
    std::string line(CallerLineIndent, ' ');
    const std::string* fields[] = {&name, &city, &logon, &speed};
    for (int field = 0; field < CallerFieldCount; ++field) {
        line += *fields[field];
        size_t width = CallerLineColumns[field].Width;
        if (fields[field]->size() < width) {
            line.append(width - fields[field]->size(), ' ');
        }
    }
    return line;
}

// The text in a field's columns of a line, padding included.
inline std::string ListedField(const std::string& line, CallerField field) {
    const CallerLineColumn& column = CallerLineColumns[field];
    return column.Start < line.size() ? line.substr(column.Start, column.Width) : std::string();
}
