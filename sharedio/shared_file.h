// Shared record files with a 12-byte header (record size at bytes 2-3, data
// offset at bytes 4-7), read under a nested header lock. Also brings in the
// positioned reads and writes and the size resync the module is made of.
#pragma once

#include "platform/files.h"
#include "platform/machine.h"
#include "sharedio/positioned_io.h"

#include <cstdint>
#include <string>

constexpr int SharedHeaderSize = 12;

struct SharedFile {
    DosFile File;
    bool IsOpen = false;
    int16_t LockDepth = 0;
    uint16_t RecordSize = 0;
    int32_t DataOffset = 0;
    uint8_t Header[SharedHeaderSize] = {};
    DosError OpenError = ErrNone; // the answer of the last OpenShared's open
};

extern SharedFile SharedFileTemplate;

// Starts the region locks (InitRegionLock) and empties SharedFileTemplate:
// a header never read is all zeros.
void InitSharedIO();

// Opens shared.File (its name assigned) and reads the header under the
// lock; false, with nothing open, when the open fails.
bool OpenShared(SharedFile& shared);
// Releases every nested level of the header lock at once, then closes;
// nothing to do for a file that is not open.
void CloseShared(SharedFile& shared);
// Takes the header lock, or one more level of it; false after the failure
// was reported.
bool LockShared(SharedFile& shared);
// Gives up one level; the lock itself goes with the last.
void UnlockShared(SharedFile& shared);
// Reads the 12 header bytes into header under one level of the lock.
void ReadSharedHeader(SharedFile& shared, uint8_t* header);
// Where record n (from 1) starts: DataOffset + (n - 1) * RecordSize.
int32_t RecordPosition(const SharedFile& shared, int32_t record);

// Reads record n; never moves more than bufferSize bytes into the buffer.
void ReadSharedRecord(SharedFile& shared, int32_t record, void* buffer, uint16_t bufferSize);
