#include "platform/files/host_files.h"

#include <cstdlib>

DosError HostAllocate(void*& block, uint32_t size) {
    // malloc(0) may answer null; a block of no bytes is still a block.
    block = std::malloc(size == 0 ? 1 : size);
    return block == nullptr ? ErrNoMemory : ErrNone;
}

void FreeBlock(void* block) {
    std::free(block);
}
