// Code page 437: the 256 glyphs of the PC text screen, and how to send them
// to a terminal that speaks UTF-8 or one that takes the raw codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Unicode code point of the glyph the screen shows for code (00h: a blank).
char32_t Cp437CodePoint(uint8_t code);

// The bytes a terminal gets for a glyph (up to three) and how many they are:
// four bytes in all, so that a copy of the whole takes one move.
struct GlyphBytes {
    char Bytes[3];
    uint8_t Length;
};
using GlyphTable = std::array<GlyphBytes, 256>;

// Each glyph's bytes by code, made once at compile time: its UTF-8 form (from
// its code point), Cp437SafeByte's byte and Cp437PlainByte's.
extern const GlyphTable Cp437Utf8Glyphs;
extern const GlyphTable Cp437SafeGlyphs;
extern const GlyphTable Cp437PlainGlyphs;

// Writes the UTF-8 form of the glyph for code to out (room for 3 bytes, all
// three written) and returns its length. Inline: a screen sends hundreds.
inline size_t Cp437ToUtf8(uint8_t code, char* out) {
    const GlyphBytes& glyph = Cp437Utf8Glyphs[code];
    std::memcpy(out, glyph.Bytes, sizeof glyph.Bytes);
    return glyph.Length;
}

// The byte to send to a raw code page 437 terminal for code: the code itself
// when the terminal prints it, else a printable look-alike, so that no control
// code (00h-1Fh, 7Fh) ever goes out as itself.
uint8_t Cp437SafeByte(uint8_t code);

// The byte to send where the receiver is not known to take code page 437: as
// Cp437SafeByte, and the letters 80h-9Fh, which an 8-bit terminal takes as C1
// controls (9Bh alone opens a control sequence), as ASCII look-alikes.
uint8_t Cp437PlainByte(uint8_t code);

// The byte for a plain ASCII terminal: printable ASCII itself, and every
// other glyph as an ASCII stand-in (letters without their accents, box
// drawings as '-', '=', '|' and '+', blocks and shades as '#').
uint8_t Cp437AsciiByte(uint8_t code);
