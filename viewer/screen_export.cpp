#include "viewer/screen_export.h"

#include "platform/console.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

constexpr uint8_t ForegroundBits = 0x0F;

// The PC text palette, foreground values 0 to 15.
constexpr const char* PaletteColours[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

constexpr std::string_view PageTitle = "Last Ten Callers";

bool IsBlank(const Cell& cell) {
    return cell.Char == ' ' || cell.Char == 0x00;
}

// Columns up to the last one of row that shows anything (0 for none).
int ShownWidth(int row) {
    for (int column = ScreenColumns; column >= 1; --column) {
        if (!IsBlank(ScreenCell(column, row))) {
            return column;
        }
    }
    return 0;
}

int LastShownRow() {
    for (int row = ScreenRows; row >= 1; --row) {
        if (ShownWidth(row) > 0) {
            return row;
        }
    }
    return 0;
}

void AppendGlyph(std::string& out, uint8_t code) {
    char bytes[3];
    out.append(bytes, Cp437ToUtf8(code, bytes));
}

// The glyph of code as HTML text: markup characters as references; glyphs
// beyond ASCII each in a box one cell wide, whichever font draws them.
void AppendHtmlGlyph(std::string& out, uint8_t code) {
    switch (Cp437CodePoint(code)) {
    case U'&':
        out += "&amp;";
        return;
    case U'<':
        out += "&lt;";
        return;
    case U'>':
        out += "&gt;";
        return;
    case U'"':
        out += "&quot;";
        return;
    case U'\'':
        out += "&#39;";
        return;
    }
    if (Cp437CodePoint(code) < 0x80) {
        AppendGlyph(out, code);
        return;
    }
    out += "<span class=\"lc-g\">";
    AppendGlyph(out, code);
    out += "</span>";
}

// The grid's own style, every rule under its container's class and every
// class of its own, so that it keeps its look inside a site's page (a
// glyph's cell, which has no colour class, takes its run's colour, not the
// colour of a site's rule for spans). The 80 columns shrink with the
// container's width (the window's, where a browser knows no container
// units), never grow: a cell is 1ch of a font of at most 16 px, and 80
// columns of the monospace fonts named take at most 48.5 em.
std::string GridStyle() {
    std::string style =
        ".lastcallers{container-type:inline-size;contain-intrinsic-inline-size:48.5em;"
        "font-size:16px;margin:0;padding:0;border:0}"
        ".lastcallers .lc-screen{box-sizing:content-box;width:80ch;max-width:100%;margin:0;"
        "padding:0;border:0;background:#000;color:#aaaaaa;"
        "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Courier New\",monospace;"
        "font-size:16px;font-size:min(16px,calc((100vw - 32px)/48.5));"
        "font-size:min(16px,calc(100cqw/48.5));font-style:normal;font-weight:normal;"
        "line-height:1.25;letter-spacing:0;text-align:left;font-kerning:none;"
        "font-variant-ligatures:none}"
        ".lastcallers .lc-row,.lastcallers .lc-row span{margin:0;padding:0;border:0;"
        "font:inherit;letter-spacing:inherit;background:none;text-decoration:none;"
        "text-transform:none;text-shadow:none}"
        ".lastcallers .lc-row{display:block;height:1.25em;overflow:hidden;white-space:pre}"
        ".lastcallers .lc-g{display:inline-block;width:1ch;text-align:center;"
        "vertical-align:top;color:inherit}";
    for (int colour = 0; colour < 16; ++colour) {
        style += ".lastcallers .lc-c" + std::to_string(colour) +
                 "{color:" + PaletteColours[colour] + "}";
    }
    return style;
}

// One row: runs of cells in one colour, each a span; blanks join the run
// they stand in, as their colour does not show.
std::string HtmlRow(int row) {
    std::string out = "<div class=\"lc-row\">";
    int open = -1;
    for (int column = 1, width = ShownWidth(row); column <= width; ++column) {
        const Cell& cell = ScreenCell(column, row);
        int colour = cell.Attr & ForegroundBits;
        if (colour != open && (!IsBlank(cell) || open < 0)) {
            if (open >= 0) {
                out += "</span>";
            }
            out += "<span class=\"lc-c" + std::to_string(colour) + "\">";
            open = colour;
        }
        AppendHtmlGlyph(out, IsBlank(cell) ? uint8_t(' ') : cell.Char);
    }
    if (open >= 0) {
        out += "</span>";
    }
    out += "</div>\n";
    return out;
}

} // namespace

std::string ScreenAsHtml(int rows, HtmlForm form) {
    std::string grid = "<div class=\"lastcallers\">\n<div class=\"lc-screen\">\n";
    for (int row = 1; row <= rows; ++row) {
        grid += HtmlRow(row);
    }
    grid += "</div>\n</div>\n";
    if (form == HtmlForm::Fragment) {
        return "<style>" + GridStyle() + "</style>\n" + grid;
    }
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
    page += PageTitle;
    page += "</title>\n<style>html,body{margin:0;background:#000}body{padding:16px}";
    page += GridStyle();
    page += "</style>\n</head>\n<body>\n";
    page += grid;
    page += "</body>\n</html>\n";
    return page;
}

std::string ScreenAsAnsi() {
    // The bulletin ends on a fresh line below its last row that shows
    // anything, wherever the drawing left the cursor.
    MoveCursor(1, std::max(LastShownRow(), 1));
    return CaptureScreenBytes(GlyphEncoding::Cp437Terminal);
}

std::string ScreenAsText() {
    std::string text;
    for (int row = 1, last = LastShownRow(); row <= last; ++row) {
        for (int column = 1, width = ShownWidth(row); column <= width; ++column) {
            const Cell& cell = ScreenCell(column, row);
            AppendGlyph(text, IsBlank(cell) ? uint8_t(' ') : cell.Char);
        }
        text += '\n';
    }
    return text;
}
