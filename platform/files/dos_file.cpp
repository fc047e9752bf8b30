#include "platform/files/dos_file.h"

#include "platform/files/host_files.h"

uint8_t FileOpenMode = AccessReadWrite | ShareCompatibility;

namespace {

constexpr FileServices HostTable = {
    HostOpen,      HostCreate,        HostClose,         HostSeek,           HostRead,
    HostWrite,     HostSize,          HostCommit,        HostLockRegion,     HostRename,
    HostErase,     HostFindFirst,     HostAllocate,      HostWaitLockRegion, HostCreateNew,
    HostOpenGuard, HostFollowOwnLink, HostEraseNumbered, HostSyncDirectory,
};

} // namespace

extern const FileServices HostFileCalls = HostTable;
FileServices FileCalls = HostTable;

void AssignFile(DosFile& file, std::string_view name) {
    file.Name = std::string(name.substr(0, FileNameLimit()));
}

DosError OpenFile(DosFile& file, uint16_t recordUnit) {
    StartFileCall();
    return EndFileCall(FileCalls.Open(file, recordUnit, FileOpenMode), "opening", file.Name);
}

DosError OpenFileWithMode(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    StartFileCall();
    return EndFileCall(FileCalls.Open(file, recordUnit, mode), "opening", file.Name);
}

DosError CreateFile(DosFile& file, uint16_t recordUnit) {
    StartFileCall();
    return EndFileCall(FileCalls.Create(file, recordUnit), "creating", file.Name);
}

DosError CreateNewFile(DosFile& file, uint16_t recordUnit, std::string_view model) {
    StartFileCall();
    return EndFileCall(FileCalls.CreateNew(file, recordUnit, model), "creating", file.Name);
}

DosError OpenGuardFile(DosFile& guard, uint16_t recordUnit, std::string_view model) {
    StartFileCall();
    return EndFileCall(FileCalls.OpenGuard(guard, recordUnit, model), "opening", guard.Name);
}

DosError FollowOwnLink(std::string_view name, std::string& target) {
    StartFileCall();
    return EndFileCall(FileCalls.FollowLink(name, target), "following", name);
}

DosError EraseNumberedFiles(std::string_view pattern) {
    StartFileCall();
    return EndFileCall(FileCalls.EraseNumbered(pattern), "erasing", pattern);
}

DosError CloseFile(DosFile& file) {
    StartFileCall();
    return EndFileCall(FileCalls.Close(file), "closing", file.Name);
}

DosError SeekFile(DosFile& file, int32_t position) {
    StartFileCall();
    return EndFileCall(FileCalls.Seek(file, position), "positioning in", file.Name);
}

DosError ReadFile(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    StartFileCall();
    return EndFileCall(FileCalls.Read(file, buffer, count, moved), "reading", file.Name);
}

DosError WriteFile(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    StartFileCall();
    return EndFileCall(FileCalls.Write(file, buffer, count, moved), "writing", file.Name);
}

DosError FileSize(DosFile& file, int32_t& size) {
    StartFileCall();
    return EndFileCall(FileCalls.Size(file, size), "sizing", file.Name);
}

DosError CommitFile(DosFile& file) {
    StartFileCall();
    return EndFileCall(FileCalls.Commit(file), "putting on the disk", file.Name);
}

DosError LockFileRegion(int32_t handle, uint8_t action, uint32_t offset, uint32_t length) {
    StartFileCall();
    return EndFileCall(FileCalls.LockRegion(handle, action, offset, length),
                       action == UnlockAction ? "unlocking" : "locking", "", handle);
}

DosError WaitLockFileRegion(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks) {
    StartFileCall(ticks);
    // Named at once: a wait that gives up closes the file.
    return EndFileCall(FileCalls.WaitLockRegion(handle, offset, length, ticks),
                       "waiting for the lock of", "", handle, true);
}

DosError RenameFile(std::string_view from, std::string_view to) {
    StartFileCall();
    return EndFileCall(FileCalls.Rename(from, to), "renaming", from);
}

DosError SyncFileDirectory(std::string_view name) {
    StartFileCall();
    return EndFileCall(FileCalls.SyncDirectory(name), "syncing the directory of", name);
}

DosError EraseFile(std::string_view name) {
    StartFileCall();
    return EndFileCall(FileCalls.Erase(name), "erasing", name);
}

DosError FindFirst(std::string_view path, uint8_t attributeMask, FindResult& found) {
    StartFileCall();
    return EndFileCall(FileCalls.FindFirst(path, attributeMask, found), "finding", path);
}

DosError AllocateBlock(void*& block, uint32_t size) {
    StartFileCall();
    return EndFileCall(FileCalls.Allocate(block, size), "allocating memory", "");
}
