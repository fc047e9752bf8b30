// Loading CONFIG.SL2's record, the stop on a record of the wrong format, and
// the record's fields. host_config.h brings these in.
#pragma once

#include <cstdint>
#include <string>

// Reads the single record of the open ConfigFile into ConfigRecord; a failure
// ends the program with the run-time error report.
void ReadConfigRecord();

// Reads the record and takes its settings over: MultiNode, TimerMethod,
// NodeNumber and NodeCount. Stops with VersionMismatch on an old format.
void LoadConfigRecord();

// "Version mismatch -- Please run CONFIG program", closes the host files and
// ends the program with ExitVersionMismatch.
[[noreturn]] void VersionMismatch();

// Fields of the loaded ConfigRecord.
std::string ConfigDataDirectory();
std::string ConfigChatDirectory();
int32_t ConfigCurrentUserRecord();
