// Bringing a handle's idea of a file's size up to date after another node
// lengthened the file.
#pragma once

#include "platform/files/dos_file.h"

// True where a handle can keep seeing an older, smaller size of a file that
// another process has lengthened (DOS). A Linux handle always sees the
// current size, so there ResyncFileSize has nothing to bring up to date.
extern bool HandlesHoldStaleSize;

// Makes the handle see the file's current size; nothing to do while
// HandlesHoldStaleSize is false.
void ResyncFileSize(DosFile& file);
