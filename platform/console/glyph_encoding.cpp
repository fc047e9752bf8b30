#include "platform/console/glyph_encoding.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>
#include <string>

namespace {

std::string LowerCase(std::string_view text) {
    std::string lower;
    for (char c : text) {
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool NamesUtf8(const char* name) {
    std::string lower = LowerCase(name);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// Terminal types that BBS packages set for their callers' PC terminals,
// and those of the PC's ANSI.SYS family: ANSI-BBS, the PC console's
// terminfo names (pcansi, pc-ansi, pc3, ibmpc3), SCO's console, SyncTERM
// and its CTerm, NetRunner, and code page 437 itself.
constexpr std::string_view BbsTerminalTypes[] = {
    "ansi",   "ansi-bbs", "ansi.sys", "pcansi", "pc-ansi",   "pc3",
    "ibmpc3", "syncterm", "scoansi",  "cterm",  "netrunner", "cp437",
};

// The variables the choice of an encoding reads.
struct EncodingVariables {
    const char* Charset; // LASTCALLERS_CHARSET
    const char* Term;
    const char* LcAll;
    const char* LcCtype;
    const char* Lang;
};

// Each variable asked for once for a choice, not again by each rule.
EncodingVariables ReadEncodingVariables() {
    return {std::getenv("LASTCALLERS_CHARSET"), std::getenv("TERM"), std::getenv("LC_ALL"),
            std::getenv("LC_CTYPE"), std::getenv("LANG")};
}

// The locale that governs the character type, as the C library picks it.
const char* CharacterLocaleName(const EncodingVariables& variables) {
    for (const char* value : {variables.LcAll, variables.LcCtype, variables.Lang}) {
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

// The codeset a locale name states ("en_US.UTF-8@euro": "UTF-8"); empty
// when it states none.
std::string_view NamedCodeset(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    std::string_view codeset = name.substr(dot + 1);
    return codeset.substr(0, codeset.find('@'));
}

// A locale's name that states its codeset decides without loading the
// locale (its files cost more than the rest of a recording's start), and so
// do the C and POSIX locales. A name without a codeset ("hi_IN", an alias)
// is loaded, character-type category only, and asked; when it is not
// installed its name still tells what the terminal expects.
GlyphEncoding LocaleEncodingOf(const EncodingVariables& variables) {
    std::string name = CharacterLocaleName(variables);
    std::string_view codeset = NamedCodeset(name);
    if (!codeset.empty() || name == "C" || name == "POSIX") {
        return NamesUtf8(std::string(codeset).c_str()) ? GlyphEncoding::Utf8
                                                       : GlyphEncoding::RawCp437;
    }
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string previous = current != nullptr ? current : "C";
    GlyphEncoding encoding = GlyphEncoding::RawCp437;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        encoding = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? GlyphEncoding::Utf8
                                                                   : GlyphEncoding::RawCp437;
    } else if (NamesUtf8(name.c_str())) {
        encoding = GlyphEncoding::Utf8;
    }
    // The rest of the program keeps the locale it had.
    std::setlocale(LC_CTYPE, previous.c_str());
    return encoding;
}

bool CharsetIn(const char* charset, GlyphEncoding& encoding) {
    if (charset == nullptr) {
        return false;
    }
    std::string chosen = LowerCase(charset);
    if (chosen == "cp437") {
        encoding = GlyphEncoding::Cp437Terminal;
        return true;
    }
    if (chosen == "utf8" || chosen == "utf-8") {
        encoding = GlyphEncoding::Utf8;
        return true;
    }
    return false; // any other value is no choice
}

GlyphEncoding ChooseFrom(const EncodingVariables& variables) {
    GlyphEncoding named;
    if (CharsetIn(variables.Charset, named)) {
        return named;
    }
    if (variables.Term != nullptr && NamesBbsTerminal(variables.Term)) {
        return GlyphEncoding::Cp437Terminal;
    }
    return LocaleEncodingOf(variables);
}

} // namespace

GlyphEncoding LocaleGlyphEncoding() {
    return LocaleEncodingOf(ReadEncodingVariables());
}

bool NamesBbsTerminal(std::string_view term) {
    std::string lower = LowerCase(term);
    for (std::string_view type : BbsTerminalTypes) {
        if (lower == type ||
            (lower.starts_with(type) && (lower[type.size()] == '-' || lower[type.size()] == '.'))) {
            return true;
        }
    }
    return false;
}

GlyphEncoding ChooseGlyphEncoding() {
    return ChooseFrom(ReadEncodingVariables());
}

// A socket carries no locale of the caller's terminal: without a TERM that
// tells otherwise, the caller gets the code page 437 a BBS terminal takes.
GlyphEncoding LinkGlyphEncoding(bool socket) {
    EncodingVariables variables = ReadEncodingVariables();
    GlyphEncoding named;
    if (CharsetIn(variables.Charset, named)) {
        return named;
    }
    if (socket && (variables.Term == nullptr || *variables.Term == '\0')) {
        return GlyphEncoding::Cp437Terminal;
    }
    return ChooseFrom(variables);
}
