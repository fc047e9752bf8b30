/*
 * Keeps files as shared byte vectors in a map and answers the FileServices calls from them, so
 * that code working through FileCalls can be run on given bytes. DiskOpen and DiskCreate end in
 * TakeHandle, which ties a DosFile to a slot of the handle table; reads, writes, seeks and the
 * rest find that slot again through HandleOf. The map and the table are globals that outlive a
 * single run, so UseMemoryDisk empties both before it installs the calls, and a harness puts its
 * files in after that.
 */
#include "tests/fuzz/memory_disk.h"

#include "platform/files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Larger files answer a short write, as a full disk does.
constexpr int64_t DiskFileLimit = 64 << 20;
// Slot n of Handles is handle n + 5, so the first file opened on an empty table gets handle 5.
constexpr int32_t FirstHandle = 5;

// A closed slot keeps its Bytes until TakeHandle fills the slot again or ReleaseMemoryDisk drops
// the table; Used alone tells whether the slot is open.
struct OpenHandle {
    bool Used = false;
    std::shared_ptr<DiskBytes> Bytes; // kept by an open handle, as POSIX keeps a file
    int64_t Position = 0;
    uint8_t Access = AccessReadWrite;
};

std::map<std::string, std::shared_ptr<DiskBytes>> Files;
std::vector<OpenHandle> Handles;

} // namespace

// C:\BBS\last.dat becomes LAST.DAT. Bytes outside a to z stay as they are, and a name that ends in
// a separator gives an empty key.
std::string DiskKey(std::string_view name) {
    size_t cut = name.find_last_of("\\/:");
    if (cut != std::string_view::npos) {
        name.remove_prefix(cut + 1);
    }
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return key;
}

namespace {

// The pointer goes into the vector, so it holds only until TakeHandle next grows the table. A
// handle below FirstHandle wraps to a huge slot number and is refused before Handles is indexed.
OpenHandle* HandleOf(const DosFile& file) {
    size_t slot = size_t(file.Handle - FirstHandle);
    if (!file.IsOpen || file.Handle < FirstHandle || slot >= Handles.size() ||
        !Handles[slot].Used) {
        return nullptr;
    }
    return &Handles[slot];
}

DosError DiskClose(DosFile& file) {
    OpenHandle* handle = HandleOf(file);
    if (handle == nullptr) {
        return ErrFileNotOpen;
    }
    // The slot is marked free but not removed, since removing it would shift the handle numbers of
    // the slots after it.
    handle->Used = false;
    file.Handle = -1;
    file.IsOpen = false;
    return ErrNone;
}

// Takes the lowest free slot and grows the table if there is none. The name must already be in
// Files: the [] below would otherwise add an entry without bytes.
DosError TakeHandle(DosFile& file, uint16_t recordUnit, uint8_t access) {
    size_t slot = 0;
    while (slot < Handles.size() && Handles[slot].Used) {
        ++slot;
    }
    if (slot == Handles.size()) {
        Handles.emplace_back();
    }
    Handles[slot] = OpenHandle{true, Files[DiskKey(file.Name)], 0, access};
    file.Handle = FirstHandle + int32_t(slot);
    file.IsOpen = true;
    file.RecordUnit = recordUnit;
    return ErrNone;
}

DosError DiskOpen(DosFile& file, uint16_t recordUnit, uint8_t mode) {
    uint8_t access = mode & 0x07;
    if (access > AccessReadWrite || recordUnit == 0) {
        return ErrInvalidFunction;
    }
    // Closing comes before the lookup, so a DosFile whose new name is missing ends up closed, not
    // on its old file.
    if (file.IsOpen) {
        DiskClose(file);
    }
    if (Files.count(DiskKey(file.Name)) == 0) {
        return ErrFileNotFound;
    }
    return TakeHandle(file, recordUnit, access);
}

DosError DiskCreate(DosFile& file, uint16_t recordUnit) {
    if (recordUnit == 0) {
        return ErrInvalidFunction;
    }
    if (file.IsOpen) {
        DiskClose(file);
    }
    // A new vector, not a cleared one: handles already open on this name go on with the old bytes.
    Files[DiskKey(file.Name)] = std::make_shared<DiskBytes>();
    return TakeHandle(file, recordUnit, AccessReadWrite);
}

DosError DiskSeek(DosFile& file, int32_t position) {
    OpenHandle* handle = HandleOf(file);
    if (handle == nullptr) {
        return ErrFileNotOpen;
    }
    // Widened first, as 2147483647 records of 128 bytes overflow 32 bits. An offset past the end
    // is accepted; DiskWrite fills the gap with zeros and DiskRead finds nothing there.
    int64_t offset = int64_t(position) * file.RecordUnit;
    if (offset < 0) {
        return ErrInvalidFunction; // lseek's EINVAL
    }
    handle->Position = offset;
    return ErrNone;
}

// What both transfers do first, as the real file layer does: moved reset,
// the file open, nothing to do for a count of 0, the handle's access allowing
// the transfer. wanted receives the bytes to move.
DosError StartTransfer(DosFile& file, uint16_t count, uint16_t* moved, uint8_t refusedAccess,
                       OpenHandle*& handle, int64_t& wanted) {
    if (moved != nullptr) {
        *moved = 0;
    }
    wanted = 0;
    handle = HandleOf(file);
    if (handle == nullptr) {
        return ErrFileNotOpen;
    }
    wanted = int64_t(count) * file.RecordUnit;
    if (wanted != 0 && handle->Access == refusedAccess) {
        return ErrAccessDenied;
    }
    return ErrNone;
}

DosError DiskRead(DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
    OpenHandle* handle;
    int64_t wanted;
    if (DosError refused = StartTransfer(file, count, moved, AccessWrite, handle, wanted);
        refused != ErrNone || wanted == 0) {
        return refused;
    }
    const DiskBytes& bytes = *handle->Bytes;
    int64_t available = std::max<int64_t>(0, int64_t(bytes.size()) - handle->Position);
    int64_t done = std::min(wanted, available);
    if (done > 0) {
        std::memcpy(buffer, bytes.data() + handle->Position, size_t(done));
        handle->Position += done;
    }
    // Whole records are counted while the position moves by bytes: with 300 bytes left, a unit of
    // 128 and a count of 3, 300 bytes are copied, moved is 2 and the answer is ErrShortRead.
    if (moved != nullptr) {
        *moved = uint16_t(done / file.RecordUnit);
    }
    return done == wanted ? ErrNone : ErrShortRead;
}

DosError DiskWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
    OpenHandle* handle;
    int64_t wanted;
    if (DosError refused = StartTransfer(file, count, moved, AccessRead, handle, wanted);
        refused != ErrNone || wanted == 0) {
        return refused;
    }
    int64_t end = handle->Position + wanted;
    // Checked before anything changes, so a refused write leaves the bytes and the position alone
    // and moved at 0.
    if (end > DiskFileLimit) {
        return ErrShortWrite;
    }
    DiskBytes& bytes = *handle->Bytes;
    if (int64_t(bytes.size()) < end) {
        bytes.resize(size_t(end), 0);
    }
    std::memcpy(bytes.data() + handle->Position, buffer, size_t(wanted));
    handle->Position = end;
    if (moved != nullptr) {
        *moved = count;
    }
    return ErrNone;
}

DosError DiskSize(DosFile& file, int32_t& size) {
    OpenHandle* handle = HandleOf(file);
    if (handle == nullptr) {
        return ErrFileNotOpen;
    }
    // A part record at the end is not counted: 300 bytes in units of 128 give 2. DiskOpen and
    // DiskCreate refuse a unit of 0, which keeps this division valid.
    int64_t units = int64_t(handle->Bytes->size()) / file.RecordUnit;
    size = int32_t(std::min<int64_t>(units, INT32_MAX));
    return ErrNone;
}

DosError DiskCommit(DosFile& file) {
    return HandleOf(file) == nullptr ? ErrFileNotOpen : ErrNone;
}

DosError DiskLockRegion(int32_t handle, uint8_t, uint32_t, uint32_t) {
    size_t slot = size_t(handle - FirstHandle);
    bool open = handle >= FirstHandle && slot < Handles.size() && Handles[slot].Used;
    return open ? ErrNone : ErrInvalidHandle;
}

DosError DiskRename(std::string_view from, std::string_view to) {
    auto found = Files.find(DiskKey(from));
    if (found == Files.end()) {
        return ErrFileNotFound;
    }
    std::shared_ptr<DiskBytes> bytes = found->second;
    // Erased before the new name is stored, so a rename to the same key keeps the file. A file
    // already under the new name is replaced, and open handles stay on their bytes.
    Files.erase(found);
    Files[DiskKey(to)] = bytes;
    return ErrNone;
}

DosError DiskErase(std::string_view name) {
    return Files.erase(DiskKey(name)) == 1 ? ErrNone : ErrFileNotFound;
}

// One exact lookup: * and ? are ordinary characters here, and the attribute argument has no
// effect.
DosError DiskFindFirst(std::string_view path, uint8_t, FindResult& found) {
    auto file = Files.find(DiskKey(path));
    if (file == Files.end()) {
        return ErrFileNotFound;
    }
    found.Attributes = AttrArchive;
    found.Size = uint32_t(file->second->size());
    found.Name = file->first;
    return ErrNone;
}

DosError DiskAllocate(void*& block, uint32_t size) {
    return HostFileCalls.Allocate(block, size);
}

// Nothing else holds locks on the disk in memory: a wait is one attempt.
DosError DiskWaitLockRegion(int32_t handle, uint32_t offset, uint32_t length, uint16_t) {
    return DiskLockRegion(handle, LockAction, offset, length);
}

// The disk in memory has one user: every model may be written, and names
// are never links.
DosError DiskCreateNew(DosFile& file, uint16_t recordUnit, std::string_view) {
    if (recordUnit == 0) {
        return ErrInvalidFunction;
    }
    if (Files.count(DiskKey(file.Name)) != 0) {
        return ErrFileExists;
    }
    return DiskCreate(file, recordUnit);
}

DosError DiskOpenGuard(DosFile& guard, uint16_t recordUnit, std::string_view) {
    if (recordUnit != 0 && Files.count(DiskKey(guard.Name)) == 0) {
        return DiskCreate(guard, recordUnit);
    }
    return DiskOpen(guard, recordUnit, AccessReadWrite);
}

DosError DiskFollowLink(std::string_view name, std::string& target) {
    target = std::string(name);
    return ErrNone;
}

// prefix, decimal digits and underscores, suffix: the name as the real file
// layer matches it.
bool IsNumbered(const std::string& key, const std::string& pattern) {
    size_t mark = pattern.find('#');
    std::string prefix = pattern.substr(0, mark);
    std::string suffix = pattern.substr(mark + 1);
    // The length test comes first so that prefix and suffix cannot share characters and the
    // subtractions cannot wrap: ABA does not match AB#BA.
    if (key.size() < prefix.size() + suffix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < key.size() - suffix.size(); ++i) {
        if ((key[i] < '0' || key[i] > '9') && key[i] != '_') {
            return false;
        }
    }
    return true;
}

DosError DiskEraseNumbered(std::string_view pattern) {
    std::string key = DiskKey(pattern);
    if (key.find('#') == std::string::npos) {
        return ErrInvalidFunction;
    }
    for (auto file = Files.begin(); file != Files.end();) {
        file = IsNumbered(file->first, key) ? Files.erase(file) : std::next(file);
    }
    return ErrNone;
}

// Nothing to put on a disk.
DosError DiskSyncDirectory(std::string_view) {
    return ErrNone;
}

// Filled by position: the order must be that of the members of FileServices.
constexpr FileServices MemoryDiskCalls = {
    DiskOpen,      DiskCreate,     DiskClose,         DiskSeek,           DiskRead,
    DiskWrite,     DiskSize,       DiskCommit,        DiskLockRegion,     DiskRename,
    DiskErase,     DiskFindFirst,  DiskAllocate,      DiskWaitLockRegion, DiskCreateNew,
    DiskOpenGuard, DiskFollowLink, DiskEraseNumbered, DiskSyncDirectory,
};

} // namespace

void UseMemoryDisk() {
    ReleaseMemoryDisk();
    FileCalls = MemoryDiskCalls;
}

void ReleaseMemoryDisk() {
    Files.clear();
    Handles = std::vector<OpenHandle>();
}

void PutDiskFile(std::string_view name, const uint8_t* data, size_t size) {
    Files[DiskKey(name)] = std::make_shared<DiskBytes>(data, data + size);
}

// The disk keeps ownership; the pointer is good while the map or a handle slot still holds these
// bytes.
const DiskBytes* DiskFile(std::string_view name) {
    auto found = Files.find(DiskKey(name));
    return found == Files.end() ? nullptr : found->second.get();
}

int OpenDiskHandles() {
    return int(std::count_if(Handles.begin(), Handles.end(),
                             [](const OpenHandle& handle) { return handle.Used; }));
}
