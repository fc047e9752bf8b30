#include "platform/dos_file.h"

#include "platform/host_files.h"

uint8_t FileOpenMode = AccessReadWrite | ShareCompatibility;

namespace {

constexpr FileServices HostTable = {
    HostOpen,      HostCreate,        HostClose,         HostSeek,           HostRead,
    HostWrite,     HostSize,          HostCommit,        HostLockRegion,     HostRename,
    HostErase,     HostFindFirst,     HostAllocate,      HostWaitLockRegion, HostCreateNew,
    HostOpenGuard, HostFollowOwnLink, HostEraseNumbered,
};

} // namespace

extern const FileServices HostFileCalls = HostTable;
FileServices FileCalls = HostTable;

void AssignFile(DosFile& file, std::string_view name) {
    file.Name = std::string(name.substr(0, MaxFileName));
}

DosError OpenFile(DosFile& file, uint16_t recordUnit) {
    return FileCalls.Open(file, recordUnit, FileOpenMode);
}

DosError OpenFileWithMode(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    return FileCalls.Open(file, recordUnit, mode);
}

DosError CreateFile(DosFile& file, uint16_t recordUnit) {
    return FileCalls.Create(file, recordUnit);
}

DosError CreateNewFile(DosFile& file, uint16_t recordUnit, std::string_view model) {
    return FileCalls.CreateNew(file, recordUnit, model);
}

DosError OpenGuardFile(DosFile& guard, uint16_t recordUnit, std::string_view model) {
    return FileCalls.OpenGuard(guard, recordUnit, model);
}

DosError FollowOwnLink(std::string_view name, std::string& target) {
    return FileCalls.FollowLink(name, target);
}

DosError EraseNumberedFiles(std::string_view pattern) {
    return FileCalls.EraseNumbered(pattern);
}

DosError CloseFile(DosFile& file) {
    return FileCalls.Close(file);
}

DosError SeekFile(DosFile& file, int32_t position) {
    return FileCalls.Seek(file, position);
}

DosError ReadFile(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    return FileCalls.Read(file, buffer, count, moved);
}

DosError WriteFile(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    return FileCalls.Write(file, buffer, count, moved);
}

DosError FileSize(DosFile& file, int32_t& size) {
    return FileCalls.Size(file, size);
}

DosError CommitFile(DosFile& file) {
    return FileCalls.Commit(file);
}

DosError LockFileRegion(int32_t handle, uint8_t action, uint32_t offset, uint32_t length) {
    return FileCalls.LockRegion(handle, action, offset, length);
}

DosError WaitLockFileRegion(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks) {
    return FileCalls.WaitLockRegion(handle, offset, length, ticks);
}

DosError RenameFile(std::string_view from, std::string_view to) {
    return FileCalls.Rename(from, to);
}

DosError EraseFile(std::string_view name) {
    return FileCalls.Erase(name);
}

DosError FindFirst(std::string_view path, uint8_t attributeMask, FindResult& found) {
    return FileCalls.FindFirst(path, attributeMask, found);
}

DosError AllocateBlock(void*& block, uint32_t size) {
    return FileCalls.Allocate(block, size);
}
