// Drop files as BBS packages write them, for the tests: a full file of each
// kind for one caller, any of whose lines a test replaces, and its bytes
// with the line ends it wants.
#pragma once

#include <map>
#include <string>
#include <vector>

using DropLines = std::vector<std::string>;

// Line n (from 1) replaced by text, for each entry.
using LineChanges = std::map<int, std::string>;

// A DOOR.SYS of 52 lines: JANE DOE of SPRINGFIELD, IL, alias JANEDOE,
// level 30, 38400 bps on COM1:, ANSI (GR).
inline DropLines DoorSysLines() {
    DropLines lines = {
        "COM1:",
        "38400",
        "8",
        "1",
        "19200",
        "Y",
        "Y",
        "Y",
        "Y",
        "JANE DOE",
        "SPRINGFIELD, IL",
        "555 555-1212",
        "555 555-1313",
        "SECRET",
        "30",
        "12",
        "01/01/99",
        "3600",
        "60",
        "GR",
        "23",
        "Y",
        "1,2,3",
        "7",
        "12/31/99",
        "17",
        "Y",
        "0",
        "0",
        "0",
        "9999",
        "01/01/99",
        "C:\\FILES",
        "C:\\FILES",
        "Sysop",
        "JANEDOE",
        "00:05",
        "Y",
        "Y",
        "Y",
        "14",
        "0",
        "01/01/99",
        "00:00",
        "00:00",
        "9999",
        "0",
        "0",
        "0",
        "None",
        "0",
        "0",
    };
    return lines;
}

// A DOOR32.SYS: comm type 2 on handle 5, 115200 bps, real name JOHN SMITH,
// handle Sparky, level 50, ANSI.
inline DropLines Door32SysLines() {
    return {"2",  "5", "115200", "Mystic BBS 1.12", "1", "JOHN SMITH", "Sparky", "50",
            "60", "1", "1"};
}

// A DORINFO1.DEF: ALICE COOPER of DETROIT, MI, 2400 baud, ANSI, level 20.
inline DropLines DorInfoLines() {
    return {"MY BBS",      "SYSOP", "NAME", "COM1", "2400 BAUD,N,8,1", "0", "ALICE", "COOPER",
            "DETROIT, MI", "1",     "20",   "45"};
}

inline DropLines FirstLines(const DropLines& lines, size_t count) {
    return DropLines(lines.begin(), lines.begin() + std::ptrdiff_t(count));
}

inline DropLines Changed(DropLines lines, const LineChanges& changes) {
    for (const auto& [line, text] : changes) {
        if (size_t(line) > lines.size()) {
            lines.resize(size_t(line));
        }
        lines[size_t(line) - 1] = text;
    }
    return lines;
}

inline std::string DropFileBytes(const DropLines& lines, const std::string& lineEnd = "\r\n") {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + lineEnd;
    }
    return bytes;
}
