// The BBS's log line of a run-time error report, for the tests that read
// what a built program logged: "PROGRAM: Runtime error NNN at XXXX:XXXX:
// STEP PATH: REASON".
#pragma once

#include <cstdio>
#include <regex>
#include <string>

// text with every character a regular expression gives a meaning quoted, so
// that a directory's path matches only itself.
inline std::string RegexLiteral(const std::string& text) {
    static const std::regex Special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, Special, R"(\$&)");
}

// The whole log (one line) of a run-time error: pathPattern is a regular
// expression (RegexLiteral for the literal parts); the address may be any.
inline std::regex RunTimeErrorLogLine(const std::string& program, int error,
                                      const std::string& step, const std::string& pathPattern,
                                      const std::string& reason) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", error);
    return std::regex(program + ": Runtime error " + number + " at [0-9A-F]{4}:[0-9A-F]{4}: " +
                      step + " " + pathPattern + ": " + RegexLiteral(reason) + "\n");
}
