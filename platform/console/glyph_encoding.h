// How the screen's characters go to the terminal, and how the encoding is
// chosen for this program's terminal and for a caller's line.
#pragma once

#include <string_view>

// How the screen's code page 437 characters go to the terminal.
enum class GlyphEncoding {
    Utf8,          // as UTF-8
    RawCp437,      // as their codes, 80h-9Fh as ASCII look-alikes: a terminal
                   // not known to take code page 437 may read those as C1
                   // controls (9Bh alone opens a control sequence)
    Cp437Terminal, // as their codes, 80h-9Fh too: a code page 437 terminal
};
// In every encoding the control codes 00h-1Fh and 7Fh go out as printable
// look-alikes (raw) or as their pictures (UTF-8), never as controls.

// The encoding the locale asks for: UTF-8 when its codeset is UTF-8, else
// RawCp437.
GlyphEncoding LocaleGlyphEncoding();

// Whether TERM names a BBS terminal type, which takes raw code page 437, in
// any case: ansi, ansi-bbs, ansi.sys, pcansi, pc-ansi, pc3, ibmpc3, syncterm,
// scoansi, cterm, netrunner, cp437 and their variants (pcansi-25,
// scoansi-new ...).
bool NamesBbsTerminal(std::string_view term);

// The encoding for this program's terminal, in this order: the environment
// variable LASTCALLERS_CHARSET ("cp437" or "utf8"); a BBS terminal type in
// TERM (code page 437); the locale (UTF-8 when its codeset is UTF-8); else
// RawCp437.
GlyphEncoding ChooseGlyphEncoding();

// The encoding for a caller's line: LASTCALLERS_CHARSET first; then, on a
// socket without a TERM, code page 437; else as ChooseGlyphEncoding.
GlyphEncoding LinkGlyphEncoding(bool socket);
