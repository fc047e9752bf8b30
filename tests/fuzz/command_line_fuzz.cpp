// The recorder's command tail of arbitrary bytes: SplitCommandTail must cut
// it at every character of code 32 or less and lose nothing else, and
// ParseLevel must give what the number rules give, for each parameter and
// for the whole tail read as one text.
#include "platform/run_time.h"
#include "recorder/command_line.h"
#include "tests/fuzz/fuzz_check.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool IsSeparator(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The tail with every run of separators made one blank and none at either end.
std::string Normalised(std::string_view tail) {
    std::string result;
    bool pendingBlank = false;
    for (char c : tail) {
        if (IsSeparator(c)) {
            pendingBlank = !result.empty();
            continue;
        }
        if (pendingBlank) {
            result += ' ';
            pendingBlank = false;
        }
        result += c;
    }
    return result;
}

// The number rules, with the digits read by std::from_chars.
int16_t ExpectedLevel(std::string_view text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(start);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return 0;
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    if ((base == 10 && value > 0x7FFFFFFFull) || (base == 16 && value > 0xFFFFFFFFull)) {
        return 0;
    }
    uint32_t result = negative ? 0u - uint32_t(value) : uint32_t(value);
    return int16_t(uint16_t(result));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view tail(reinterpret_cast<const char*>(data), size);

    SetCommandTail(tail);
    Require(CommandTail() == tail.substr(0, MaxCommandTail), "command tail cut to 127");

    std::vector<std::string> parameters = SplitCommandTail(tail);
    std::string joined;
    for (const std::string& parameter : parameters) {
        Require(!parameter.empty(), "no empty parameter");
        for (char c : parameter) {
            Require(!IsSeparator(c), "no separator inside a parameter");
        }
        joined += (joined.empty() ? "" : " ") + parameter;
        Require(ParseLevel(parameter) == ExpectedLevel(parameter), "level of a parameter");
    }
    Require(joined == Normalised(tail), "the parameters are the tail without its separators");

    for (size_t n = 0; n <= parameters.size() + 1; ++n) {
        std::string expected = n >= 1 && n <= parameters.size() ? parameters[n - 1] : "";
        Require(Parameter(parameters, n) == expected, "parameter n, empty when absent");
    }
    Require(ParseLevel(tail) == ExpectedLevel(tail), "level of the whole tail");
    return 0;
}
