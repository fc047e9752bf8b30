// Loading CONFIG.SL2's record into the host data, and the record's fields.
// host_config.h brings these in; the node files read the directories here.
#pragma once

#include <cstdint>
#include <string>

// Reads the single record of the open ConfigFile into ConfigRecord; a failure
// ends the program with the run-time error report.
void ReadConfigRecord();

// Reads the record and takes its settings over: MultiNode and TimerMethod,
// then, for a format no older than MinConfigVersion, NodeNumber and
// NodeCount. False for an older format (the caller stops with
// VersionMismatch).
[[nodiscard]] bool LoadConfigRecord();

// Fields of the loaded ConfigRecord.
std::string ConfigDataDirectory();
std::string ConfigChatDirectory();
int32_t ConfigCurrentUserRecord();
int16_t ConfigVersion();
