// Shared record files with a 12-byte header (record size at bytes 2-3, data
// offset at bytes 4-7), read under a nested header lock; positioned reads and
// writes with waits and retries; the failure report of a shared file.
#pragma once

#include "platform/dos_file.h"
#include "platform/sharing_policy.h"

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
};

enum FileOp : uint8_t { FileOpLock = 0, FileOpUnlock = 1, FileOpRead = 2, FileOpWrite = 3 };

extern SharedFile SharedFileTemplate;

void InitSharedIO();

bool OpenShared(SharedFile& shared);
void CloseShared(SharedFile& shared);
bool LockShared(SharedFile& shared);
void UnlockShared(SharedFile& shared);
void ReadSharedHeader(SharedFile& shared, uint8_t* header);
int32_t RecordPosition(const SharedFile& shared, int32_t record);

// Reads record n; never moves more than bufferSize bytes into the buffer.
void ReadSharedRecord(SharedFile& shared, int32_t record, void* buffer, uint16_t bufferSize);

// Positioned transfers with retries; return only after a complete transfer,
// else report the failure and end the program with exit status 2.
void ReadAt(DosFile& file, void* buffer, int32_t position, uint16_t count);
void WriteAt(DosFile& file, const void* buffer, int32_t position, uint16_t count);

// True where a handle can keep seeing an older, smaller size of a file that
// another process has lengthened (DOS). A Linux handle always sees the
// current size, so there ResyncFileSize has nothing to bring up to date.
extern bool HandlesHoldStaleSize;

void ResyncFileSize(DosFile& file);
std::string FileNameOf(const DosFile& file);

// Prints "<OP> Error <n> on file <name>"; returns for lock and unlock, ends
// the program with exit status 2 for read and write.
void ReportFileError(DosFile& file, FileOp op, DosError error);
