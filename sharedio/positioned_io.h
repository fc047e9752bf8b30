// Positioned reads and writes of a file that other nodes share, waiting out
// their locks; bringing a handle's idea of the file's size up to date after
// another node lengthened the file; the failure report of a shared file.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <string>

enum FileOp : uint8_t { FileOpLock = 0, FileOpUnlock = 1, FileOpRead = 2, FileOpWrite = 3 };

// Positioned transfers with retries: another node's lock (33) or hold on
// the file (5) is waited out RetryDelayTicks at a time, and the transfer
// tried again while no more than IoWaitLimit waits are done (121 in all); a
// read that finds the file shorter than this handle knows brings the
// handle's size up to date once. They return only after a complete
// transfer, else report the failure and end the program with
// ExitSharingFailed. A negative position lies beyond every DOS file: a read
// there meets the end (100), a write fails at once as a short one (101).
void ReadAt(DosFile& file, void* buffer, int32_t position, uint16_t count);
void WriteAt(DosFile& file, const void* buffer, int32_t position, uint16_t count);

// True where a handle can keep seeing an older, smaller size of a file that
// another process has lengthened (DOS). A Linux handle always sees the
// current size, so there ResyncFileSize has nothing to bring up to date.
extern bool HandlesHoldStaleSize;

// Makes the handle see the file's current size (by reading the new tail
// through a second handle with ReadAt and writing it back with WriteAt);
// nothing to do while HandlesHoldStaleSize is false.
void ResyncFileSize(DosFile& file);

// The file's name as the reports show it: at most 255 characters.
std::string FileNameOf(const DosFile& file);

// Prints "<OP> Error <n> on file <name>"; returns for lock and unlock, ends
// the program with ExitSharingFailed for read and write.
void ReportFileError(DosFile& file, FileOp op, DosError error);
