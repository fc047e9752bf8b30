// The telnet input filter on its own: what is left of the bytes a client
// sends, however they are split between reads.
#include "platform/console/telnet_input.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

using namespace std::string_literals;

namespace {

std::string Filtered(const std::string& bytes, size_t split, bool* interrupted = nullptr) {
    TelnetInput input;
    InitTelnetInput(input);
    std::string typed;
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    bool first = FilterTelnetInput(input, data, split, typed);
    bool second = FilterTelnetInput(input, data + split, bytes.size() - split, typed);
    if (interrupted != nullptr) {
        *interrupted = first || second;
    }
    return typed;
}

TEST(TelnetInputTest, EverySplitBetweenReadsLeavesTheSameKeys) {
    const struct {
        std::string Bytes;
        std::string Typed;
    } cases[] = {
        {"ab", "ab"},
        {"\r\n\r", std::string("\r\r")},
        {"\r\0x"s, "\rx"},
        {"\xff\xfb\x01\xff\xfd\x03x", "x"},
        {"\xff\xfa\x18\x00"
         "ansi\xff\xff\xff\xf0y"s,
         "y"},
        {"\xff\xff\xff\xff", "\xff\xff"},
        {"\r\xff\xf1\n", "\r"},
        {"\xff\xfa\x1f\x00\x50\xff\xfb\x01z"s, "z"}, // a negotiation breaks a subnegotiation off
    };
    for (const auto& c : cases) {
        for (size_t split = 0; split <= c.Bytes.size(); ++split) {
            EXPECT_EQ(Filtered(c.Bytes, split), c.Typed) << "split at " << split;
        }
    }
}

// IAC IP, IAC BRK and a Ctrl-C are the caller's interrupt, never a key;
// inside a subnegotiation or doubled FFh they are data of their own.
TEST(TelnetInputTest, InterruptProcessBreakAndCtrlCAreTheCallersInterrupt) {
    const struct {
        std::string Bytes;
        std::string Typed;
        bool Interrupted;
    } cases[] = {
        {"a\xff\xf4", "a", true},
        {"\x03", "", true},
        {"\r\x03", "\r", true},
        {"\xff\xfa\x18\x03\xf4\xff\xf0x", "x", false},
        {"\xff\xff\xf4", "\xff\xf4", false},
        {"\xff\xfd\xf4x", "x", false}, // DO of an option numbered F4h
        {"\xff\xf3\x02x", "\x02x", true},
        {"\xff\xff\xf3", "\xff\xf3", false},
        {"\xff\xf1\xff\xf2x", "x", false}, // NOP and data mark are no interrupt
    };
    for (const auto& c : cases) {
        for (size_t split = 0; split <= c.Bytes.size(); ++split) {
            bool interrupted = false;
            EXPECT_EQ(Filtered(c.Bytes, split, &interrupted), c.Typed) << "split at " << split;
            EXPECT_EQ(interrupted, c.Interrupted) << c.Bytes.size() << " bytes, split at " << split;
        }
    }
}

TEST(TelnetInputTest, ASubnegotiationThatNeverEndsIsGivenUp) {
    std::string bytes = "\xff\xfa\x18";
    bytes += std::string(LongestSubnegotiation, 'x');
    bytes += "typed";
    std::string typed = Filtered(bytes, bytes.size());
    EXPECT_EQ(typed, "typed");
    // Within the bound, nothing of it is taken for keys.
    EXPECT_EQ(Filtered(std::string("\xff\xfa\x18") + std::string(LongestSubnegotiation - 1, 'x') +
                           "\xff\xf0k",
                       0),
              "k");
}

} // namespace
