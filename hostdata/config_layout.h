// CONFIG.SL2's layout: the size of its one record, the oldest format version
// the system takes, and where the fields it uses lie (16- and 32-bit numbers
// little-endian, texts as a length byte and the characters).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ConfigRecordSize = 6858;
constexpr int16_t MinConfigVersion = 200;

constexpr int ConfigNodeNumberOffset = 57;
constexpr int ConfigNodeCountOffset = 59;
constexpr int ConfigVersionOffset = 61;
constexpr int ConfigDataDirectoryOffset = 155;
constexpr int ConfigDataDirectoryMax = 45;
constexpr int ConfigChatDirectoryOffset = 201;
constexpr size_t ConfigChatDirectoryMax = 255;
constexpr int ConfigCurrentUserRecordOffset = 616;
constexpr int ConfigTimerMethodOffset = 816;
