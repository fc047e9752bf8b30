/*
 * Fetches the configuration record into the shared HostData.ConfigRecord buffer and decodes single
 * fields out of it. The accessors keep no copy: each call decodes the buffer as it stands, so a
 * successful read has to come first. LoadConfigRecord does that read and then passes the settings
 * on to the rest of the program.
 */
#include "hostdata/config_record.h"

#include "hostdata/host_data.h"
#include "platform/machine.h"
#include "sharedio/region_lock.h"
#include "tasking/delay.h"

#include <algorithm>
#include <cstring>

namespace {

int16_t RecordInt16(int offset) {
    // Low byte first: bytes C8 00 give 200. The cast makes 8000 hex and above negative, so a node
    // count of FFFF reads as -1 and does not turn multi-node on.
    return int16_t(HostData.ConfigRecord[offset] | (HostData.ConfigRecord[offset + 1] << 8));
}

int32_t RecordInt32(int offset) {
    uint32_t value = 0;
    // Goes from the highest byte down: bytes 01 02 00 00 build up as 0, 0, 2 and then 2 * 256 + 1
    // = 513.
    for (int byte = 3; byte >= 0; --byte) {
        value = (value << 8) | HostData.ConfigRecord[offset + byte];
    }
    return int32_t(value);
}

// A length-prefixed text of at most maxLength characters; a length byte above
// the maximum keeps the first maxLength characters, never bytes of the next field.
std::string RecordText(int offset, size_t maxLength) {
    size_t length = std::min<size_t>(HostData.ConfigRecord[offset], maxLength);
    return std::string(reinterpret_cast<const char*>(&HostData.ConfigRecord[offset + 1]), length);
}

} // namespace

void ReadConfigRecord() {
    std::memset(HostData.ConfigRecord, 0, sizeof HostData.ConfigRecord);
    StopOnError(SeekFile(HostData.ConfigFile, 0));
    StopOnError(ReadFile(HostData.ConfigFile, HostData.ConfigRecord, 1));
}

bool LoadConfigRecord() {
    ReadConfigRecord();
    int16_t version = RecordInt16(ConfigVersionOffset);
    int16_t recordNodeCount = RecordInt16(ConfigNodeCountOffset);
    UseMultiNode(recordNodeCount > 1);
    UseTimerMethod(TimerMethodKind(HostData.ConfigRecord[ConfigTimerMethodOffset]));
    if (version < MinConfigVersion) {
        return false;
    }
    HostData.NodeNumber = RecordInt16(ConfigNodeNumberOffset);
    HostData.NodeCount = recordNodeCount;
    return true;
}

std::string ConfigDataDirectory() {
    return RecordText(ConfigDataDirectoryOffset, ConfigDataDirectoryMax);
}

std::string ConfigChatDirectory() {
    return RecordText(ConfigChatDirectoryOffset, ConfigChatDirectoryMax);
}

int16_t ConfigVersion() {
    return RecordInt16(ConfigVersionOffset);
}

int32_t ConfigCurrentUserRecord() {
    return RecordInt32(ConfigCurrentUserRecordOffset);
}
