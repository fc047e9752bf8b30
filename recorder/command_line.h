// The recorder's command line: the command tail cut into parameters, and the
// caller levels read from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int RecorderParameterCount = 5;

// Cuts the tail at every character whose code is 32 or less; runs of them and
// leading ones count as one separation. There is no quoting.
std::vector<std::string> SplitCommandTail(std::string_view tail);

// Parameter n (1-based) of the split tail; empty when it is not there.
std::string Parameter(const std::vector<std::string>& parameters, size_t n);

// Leading spaces, one optional sign, then decimal digits or "$" and
// hexadecimal digits, nothing else. Any failure gives 0; the result is the
// low 16 bits of the 32-bit value, read as signed.
int16_t ParseLevel(std::string_view text);
