// Loading CONFIG.SL2's record and the stop on a record of the wrong format;
// used inside the host-data module only.
#pragma once

// Reads the single record of the open ConfigFile into ConfigRecord; a failure
// ends the program with the run-time error report.
void ReadConfigRecord();

// Reads the record and takes its settings over: MultiNode, TimerMethod,
// NodeNumber and NodeCount. Stops with VersionMismatch on an old format.
void LoadConfigRecord();

// "Version mismatch -- Please run CONFIG program", closes the host files and
// ends the program with exit status 1.
[[noreturn]] void VersionMismatch();
