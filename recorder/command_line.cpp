#include "recorder/command_line.h"

#include <optional>

namespace {

bool IsSeparator(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::optional<int> DigitValue(char c, int base) {
    int value;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else {
        return std::nullopt;
    }
    if (value >= base) {
        return std::nullopt;
    }
    return value;
}

// Accumulates the digits of text in base 10 or 16. Decimal values of 2^31 or
// more and hexadecimal values of more than 32 bits fail.
std::optional<uint32_t> ParseDigits(std::string_view digits, int base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    const uint64_t limit = base == 10 ? 0x7FFFFFFFull : 0xFFFFFFFFull;
    uint64_t value = 0;
    for (char c : digits) {
        std::optional<int> digit = DigitValue(c, base);
        if (!digit) {
            return std::nullopt;
        }
        value = value * base + *digit;
        if (value > limit) {
            return std::nullopt;
        }
    }
    return uint32_t(value);
}

// Room for the usual command tail (the caller's name, the logon time, the
// speed and two levels) and a few more at once, not by copies as the list
// grows.
constexpr size_t UsualParameters = 8;

} // namespace

std::vector<std::string> SplitCommandTail(std::string_view tail) {
    std::vector<std::string> parameters;
    parameters.reserve(UsualParameters);
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && IsSeparator(tail[i])) {
            ++i;
        }
        size_t start = i;
        while (i < tail.size() && !IsSeparator(tail[i])) {
            ++i;
        }
        if (i > start) {
            parameters.emplace_back(tail.substr(start, i - start));
        }
    }
    return parameters;
}

std::string Parameter(const std::vector<std::string>& parameters, size_t n) {
    return n >= 1 && n <= parameters.size() ? parameters[n - 1] : std::string();
}

int16_t ParseLevel(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    std::optional<uint32_t> value = ParseDigits(text.substr(i), base);
    if (!value) {
        return 0;
    }
    uint32_t result = negative ? 0u - *value : *value;
    return static_cast<int16_t>(static_cast<uint16_t>(result & 0xFFFF));
}
