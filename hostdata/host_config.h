// The host BBS's configuration CONFIG.SL2: found in the home directory (the
// current directory while it is empty) or through the environment variable
// DUZEV, tested for size and version, loaded, and its settings taken over.
#pragma once

#include "hostdata/config_record.h"
#include "hostdata/host_data.h"

#include <cstdint>
#include <string>

// A set of HostFile, bit n for HostFile n.
using HostFileSet = uint8_t;
constexpr HostFileSet HostFileBit(HostFile file) {
    return HostFileSet(1u << file);
}

// Resets the host data and the node files whole and sets FileOpenMode to
// read/write, deny none.
void InitHostData();
bool OpenHostData(HostFileSet files);
void CloseHostData();
// What makes a CONFIG.SL2 one the programs cannot read.
enum class ConfigMismatch { Size, Version };
// "Version mismatch -- Please run CONFIG program", closes the host files and
// ends the program with ExitVersionMismatch. The BBS's log adds which
// CONFIG.SL2 it is and what is wrong with it: found is its size or its
// format version.
[[noreturn]] void VersionMismatch(ConfigMismatch mismatch, int64_t found);
void AddBackslash(std::string& directory);
