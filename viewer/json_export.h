// The list as JSON: one object with the title, the list's update time and
// the callers' columns, texts in Unicode as the screen shows their glyphs.
#pragma once

#include "list/list_files.h"

#include <cstdint>
#include <string>

// {"title", "updated" (RFC 3339 UTC; null for a missing list, or a time
// outside the years 0000 to 9999 that RFC 3339 can write), "callers":
// the non-blank entries, oldest first, each {"name", "city", "logon",
// "speed"} from the columns of its line, trailing blanks removed}.
std::string ListAsJson(const ListReading& reading);

// seconds since 1970-01-01 UTC as "YYYY-MM-DDThh:mm:ssZ"; empty outside
// 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
std::string Rfc3339Utc(int64_t seconds);
