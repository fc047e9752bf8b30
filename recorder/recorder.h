// The recorder: started by the host BBS once per caller with the caller's
// name, logon text, speed text, level and the exemption level. It records
// the caller in LAST.DAT unless exempt, and shows the list.
#pragma once

#include "recorder/drop_file_options.h"

#include <cstdint>
#include <string>

constexpr uint16_t UserRecordBufferSize = 256;
constexpr size_t CallerCityMax = 20;

// Starts the modules in their fixed order (after the run time and console).
void StartRecorder();

// The main flow, from LAST.CFG to the list on the screen.
void RunRecorder();

// The drop-file mode, after InitRunTimeWithoutTerminal: the caller from the
// drop file, recorded (unless exempt) in the list that --list or LAST.CFG
// names, with the time of the recording as the logon text. Needs none of
// the host BBS's files.
void RunDropFileRecorder(const DropFileOptions& options);

// The local time of day as "HH:MM", 24-hour.
std::string LogonTimeNow();

// The first CallerCityMax characters of the CityState of a user record.
std::string CallerCityOf(const uint8_t (&userRecord)[UserRecordBufferSize]);
