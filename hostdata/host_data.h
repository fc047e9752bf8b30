// The host data as loaded: CONFIG.SL2's record, where it was found, which
// host files are open, and the node this program runs on. It lies below the
// files that fill it, so that each calls only downwards: host_config.cpp
// calls node_files.cpp and config_record.cpp, node_files.cpp calls
// config_record.cpp, and all of them this one.
#pragma once

#include "hostdata/config_layout.h"
#include "platform/files.h"

#include <cstdint>
#include <string>

enum HostFile : uint8_t { HostConfig = 0, HostNodes = 1, HostChat = 2 };

struct HostDataState {
    uint8_t ConfigRecord[ConfigRecordSize] = {}; // all zeros until loaded
    std::string HomeDirectory;                   // empty, or ending in a backslash or colon
    DosFile ConfigFile;
    bool HostFileOpen[3] = {}; // by HostFile
    int16_t NodeNumber = 0;
    int16_t NodeCount = 0;
    // The answer of a host file's search or open that failed (a failure of
    // the device before any other), and what failed in words for the log.
    DosError OpenError = ErrNone;
    std::string OpenFailure;
};

// Reset by InitHostData; written only by the host data's own files.
extern HostDataState HostData;

// Keeps error, the answer of a failed search or open of a host file, in
// OpenError, unless a failure of the device is kept already.
void NoteHostOpenError(DosError error);
