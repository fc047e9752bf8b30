#include "viewer/json_export.h"

#include "list/caller_line_columns.h"
#include "platform/console.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

struct CallerKey {
    const char* Key;
    CallerField Field;
};

// A caller's members, in this order.
constexpr CallerKey CallerKeys[] = {
    {"name", NameField},
    {"city", CityField},
    {"logon", LogonField},
    {"speed", SpeedField},
};

bool IsBlankCode(char c) {
    return c == ' ' || c == '\0'; // both show as a blank cell
}

bool IsBlankLine(std::string_view line) {
    for (char c : line) {
        if (!IsBlankCode(c)) {
            return false;
        }
    }
    return true;
}

// The glyphs of the screen's codes as UTF-8.
std::string GlyphText(std::string_view codes) {
    std::string text;
    for (char c : codes) {
        char bytes[3];
        text.append(bytes, Cp437ToUtf8(uint8_t(c), bytes));
    }
    return text;
}

std::string ColumnText(std::string_view line, const CallerLineColumn& column) {
    if (column.Start >= line.size()) {
        return {};
    }
    std::string_view field = line.substr(column.Start, column.Width);
    while (!field.empty() && IsBlankCode(field.back())) {
        field.remove_suffix(1);
    }
    return GlyphText(field);
}

} // namespace

std::string Rfc3339Utc(int64_t seconds) {
    constexpr int64_t FirstSecond = -62167219200; // 0000-01-01T00:00:00Z
    constexpr int64_t LastSecond = 253402300799;  // 9999-12-31T23:59:59Z
    if (seconds < FirstSecond || seconds > LastSecond) {
        return {};
    }
    using namespace std::chrono;
    sys_seconds time{std::chrono::seconds(seconds)};
    sys_days day = floor<days>(time);
    year_month_day date{day};
    hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

std::string ListAsJson(const ListReading& reading) {
    nlohmann::ordered_json document;
    document["title"] = "Last Ten Callers";
    std::string updated = reading.Found ? Rfc3339Utc(reading.ModifiedTime) : std::string();
    document["updated"] =
        updated.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(updated);
    document["callers"] = nlohmann::ordered_json::array();
    for (const CallerLine& line : reading.Lines) {
        if (IsBlankLine(line)) {
            continue;
        }
        nlohmann::ordered_json caller;
        for (const CallerKey& key : CallerKeys) {
            caller[key.Key] = ColumnText(line, CallerLineColumns[key.Field]);
        }
        document["callers"].push_back(caller);
    }
    return document.dump(2) + "\n";
}
