// A disk in memory behind FileCalls for the fuzz targets. Files are known by
// the last component of their DOS name, without regard to case, whatever
// directory the name gives: a directory string taken from fuzzed bytes can
// never reach the real disk. The services answer as the host's do: the same
// error numbers for a missing file, a closed handle, a negative position, a
// short transfer and a transfer the handle's access does not allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using DiskBytes = std::vector<uint8_t>;

// Puts the memory disk into FileCalls, empty, with no handle open.
void UseMemoryDisk();

// Drops every file and handle (FileCalls stays as it is).
void ReleaseMemoryDisk();

// Creates or replaces a file.
void PutDiskFile(std::string_view name, const uint8_t* data, size_t size);

// The file's bytes, or null when the disk has no such file.
const DiskBytes* DiskFile(std::string_view name);

// The file that a DOS name names on this disk: its last component, in
// capitals.
std::string DiskKey(std::string_view name);

// Handles still open (a harness checks that a run closed what it should).
int OpenDiskHandles();
