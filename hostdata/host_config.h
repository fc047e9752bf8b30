// The host BBS's configuration CONFIG.SL2: found in the home directory (the
// current directory while it is empty) or through the environment variable
// DUZEV, tested for size and version, loaded, and its settings taken over.
#pragma once

#include "hostdata/config_layout.h"
#include "hostdata/config_record.h"
#include "platform/files/dos_file.h"

#include <cstdint>
#include <string>

enum HostFile : uint8_t { HostConfig = 0, HostNodes = 1, HostChat = 2 };

// A set of HostFile, bit n for HostFile n.
using HostFileSet = uint8_t;
constexpr HostFileSet HostFileBit(HostFile file) {
    return HostFileSet(1u << file);
}

// The host data as loaded: CONFIG.SL2's record, where it was found, which host
// files are open, and the node this program runs on. The node files read it
// in place; only this module writes it.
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

extern HostDataState HostData;

// Resets the host data and the node files whole and sets FileOpenMode to
// read/write, deny none.
void InitHostData();
bool OpenHostData(HostFileSet files);
// Keeps error, the answer of a failed search or open of a host file, in
// OpenError, unless a failure of the device is kept already.
void NoteHostOpenError(DosError error);
void CloseHostData();
void AddBackslash(std::string& directory);
