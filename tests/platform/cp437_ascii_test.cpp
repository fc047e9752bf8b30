// The ASCII stand-ins that a plain terminal gets for code page 437.
#include "platform/console/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437Ascii, EveryGlyphBecomesPrintableAscii) {
    for (int code = 0; code < 256; ++code) {
        uint8_t byte = Cp437AsciiByte(uint8_t(code));
        EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << "code " << code;
        if (code >= 0x20 && code <= 0x7E) {
            EXPECT_EQ(byte, code) << "printable ASCII stays itself";
        }
    }
    const struct {
        uint8_t Code;
        char StandIn;
    } cases[] = {{0xC4, '-'}, {0xCD, '='}, {0xB3, '|'}, {0xBA, '|'}, {0xDA, '+'},
                 {0xCE, '+'}, {0xDB, '#'}, {0xB0, '#'}, {0x8E, 'A'}, {0xE1, 'B'},
                 {0xA4, 'n'}, {0xF8, 'o'}, {0xFF, ' '}, {0x1B, '<'}, {0x00, ' '}};
    for (const auto& c : cases) {
        EXPECT_EQ(Cp437AsciiByte(c.Code), uint8_t(c.StandIn)) << int(c.Code);
    }
}

} // namespace
