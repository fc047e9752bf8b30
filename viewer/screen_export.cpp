#include "viewer/screen_export.h"

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal_renderer.h"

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
    out += "<span class=\"g\">";
    AppendGlyph(out, code);
    out += "</span>";
}

std::string PageStyle() {
    std::string style =
        "html,body{margin:0;background:#000}"
        "body{padding:16px}"
        ".screen{width:80ch;background:#000;color:#aaaaaa;"
        "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Courier New\",monospace;"
        "font-size:16px;line-height:20px;font-kerning:none;"
        "font-variant-ligatures:none}"
        ".row{display:block;height:20px;overflow:hidden;white-space:pre}"
        ".g{display:inline-block;width:1ch;text-align:center;vertical-align:top}";
    for (int colour = 0; colour < 16; ++colour) {
        style += ".c" + std::to_string(colour) + "{color:" + PaletteColours[colour] + "}";
    }
    return style;
}

// One row: runs of cells in one colour, each a span; blanks join the run
// they stand in, as their colour does not show.
std::string HtmlRow(int row) {
    std::string out = "<div class=\"row\">";
    int open = -1;
    for (int column = 1, width = ShownWidth(row); column <= width; ++column) {
        const Cell& cell = ScreenCell(column, row);
        int colour = cell.Attr & ForegroundBits;
        if (colour != open && (!IsBlank(cell) || open < 0)) {
            if (open >= 0) {
                out += "</span>";
            }
            out += "<span class=\"c" + std::to_string(colour) + "\">";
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

std::string ScreenAsHtml() {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
    page += PageTitle;
    page += "</title>\n<style>";
    page += PageStyle();
    page += "</style>\n</head>\n<body>\n<div class=\"screen\">\n";
    for (int row = 1; row <= ScreenRows; ++row) {
        page += HtmlRow(row);
    }
    page += "</div>\n</body>\n</html>\n";
    return page;
}

std::string ScreenAsAnsi() {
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
