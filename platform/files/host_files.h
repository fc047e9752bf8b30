// Inside the file layer: the host implementations behind HostFileCalls and
// the helpers they share. Nothing outside platform/ includes this.
#pragma once

#include "platform/files/dos_file.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

// DOS number for a failed system call on a path or handle. hostPath, when
// given, tells a missing file (2) from a missing directory on its way (3).
DosError DosErrorFromErrno(int error, const std::string* hostPath = nullptr);

// DOS number for a failed lock call: a conflict 33, no lock records left 36,
// a bad handle 6, no lock support 1.
DosError LockErrorFromErrno(int error);

// Whether a failed write's errno means the disk is full (the write then
// answers 101, a short write, as DOS does).
bool IsDiskFullErrno(int error);

// DOS numbers for the failures of the services' own steps, each built on
// DosErrorFromErrno:
// an open of hostPath; with noLinks (O_NOFOLLOW) a link in the name's place
// is access denied (5), the log told so;
DosError OpenErrorFromErrno(int error, const std::string& hostPath, bool noLinks);
// a create of a name that must be new (O_EXCL): a name taken is 80;
DosError CreateNewErrorFromErrno(int error, const std::string& hostPath);
// a read or write of descriptor: 100 or 101 once some bytes moved; a write
// of nothing (error 0) or to a full disk 101; a transfer the handle's access
// mode forbids 5; the device's failure 30 (read) or 29 (write);
DosError ReadErrorFromErrno(int error, int descriptor, bool movedSome);
DosError WriteErrorFromErrno(int error, int descriptor, bool movedSome);
// a close or a commit, which write out what the system still holds: the
// device's failure 29;
DosError FlushErrorFromErrno(int error);
// a step of replacing a named output file whole: a full disk 101;
DosError ReplaceErrorFromErrno(int error, const std::string* hostPath);
// a write to standard output: no reader left 109, a terminal hung up
// ErrHungUp, a device's I/O error 29, a full disk 101.
DosError OutputErrorFromErrno(int error, bool terminal);

// Host path of a DOS path: separators '\' and '/', runs of them as one, the
// drive prefix dropped, each component that does not exist as written looked
// up case-insensitively in its directory.
std::string TranslateDosPath(std::string_view dosPath);

// The host path of a DOS path with every component as written, looked up
// nowhere.
std::string PathAsWritten(std::string_view dosPath);

// Opens the file that dosPath names (flags without O_CREAT) with the name
// as written first: a file that is there so is opened without a look-up
// before. Only a name not there as written is translated (looked up without
// regard to case) and opened again where that finds another. hostPath
// receives the path opened last; the descriptor, or -1 with errno set.
// retryStale asks an NFS server again after a stale answer.
int OpenNamedFile(std::string_view dosPath, int flags, bool retryStale, std::string& hostPath);

// Host path of a name about to be made or matched by a pattern: its
// directory translated as TranslateDosPath does, the last name as written
// (no listing of the directory for a name that is not there yet).
std::string TranslateNewName(std::string_view dosPath);

// The names that translations found as written are looked up once: whether
// hostPath was so found and was no link then; a file this process made
// under hostPath; and a name this process erased or renamed.
bool KnownAsNoLink(const std::string& hostPath);
void NoteNewName(const std::string& hostPath);
void ForgetName(const std::string& hostPath);

// What the latest look of a translation saw of hostPath (lstat), once,
// when that look was of hostPath and taken just now, in this service or the
// one just before; false otherwise (the caller looks itself).
bool TakeFreshLook(const std::string& hostPath, struct stat& info);
// What find first saw of the file hostPath leads to (stat), once, for the
// service just after it that opens hostPath; false otherwise.
void NoteFoundFile(const std::string& hostPath, const struct stat& info);
bool TakeFoundFile(const std::string& hostPath, struct stat& info);
// A service that has asked the system nothing leaves a look as fresh as it
// found it.
void CarryFreshLook();
// Every service tells the translations that it starts (StartFileCall), so
// that a look is fresh in its own service and the one after only.
void CountFileCall();

// The scan for stale numbered files keeps its directory open (listed), and
// so does the guard for the directory of the file it stands for (not yet
// listed): the sync of that directory takes the descriptor (and closes it)
// instead of opening it again; -1 when the kept one is not directory. A
// scan takes only one not yet listed (TakeUnlistedDirectory).
void KeepScannedDirectory(const std::string& directory, int descriptor, bool listed);
// A descriptor of directory for its names, its listing and its sync
// (retried after a signal); -1 with errno.
int OpenDirectory(const std::string& directory);
int TakeScannedDirectory(const std::string& directory);
int TakeUnlistedDirectory(const std::string& directory);

// hostPath for the *at calls: its name taken from the scanned directory's
// descriptor while that is kept and hostPath lies in it (no walk of the
// directory's path again), else hostPath itself from the current directory.
// Name points into hostPath.
struct PathAt {
    int Directory;
    const char* Name;
};
PathAt InScannedDirectory(const std::string& hostPath);

// Whether two names are the same but for the case of ASCII letters, as DOS
// compares file names.
bool SameIgnoringCase(std::string_view a, std::string_view b);

DosError HostOpen(DosFile& file, uint16_t recordUnit, uint8_t mode);
DosError HostCreate(DosFile& file, uint16_t recordUnit);
DosError HostClose(DosFile& file);
DosError HostSeek(DosFile& file, int32_t position);
DosError HostRead(DosFile& file, void* buffer, uint16_t count, uint16_t* moved);
DosError HostWrite(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved);
DosError HostSize(DosFile& file, int32_t& size);
DosError HostCommit(DosFile& file);
DosError HostLockRegion(int32_t handle, uint8_t action, uint32_t offset, uint32_t length);
DosError HostRename(std::string_view from, std::string_view to);
DosError HostErase(std::string_view name);
DosError HostFindFirst(std::string_view path, uint8_t attributeMask, FindResult& found);
DosError HostAllocate(void*& block, uint32_t size);
DosError HostWaitLockRegion(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks);
DosError HostCreateNew(DosFile& file, uint16_t recordUnit, std::string_view model);
DosError HostOpenGuard(DosFile& guard, uint16_t recordUnit, std::string_view model);
DosError HostFollowOwnLink(std::string_view name, std::string& target);
DosError HostEraseNumbered(std::string_view pattern);
DosError HostSyncDirectory(std::string_view name);

// The failure record behind file_failure.h. Every service starts with
// StartFileCall and ends with EndFileCall, which keeps a failed answer with
// the step, the name (or the handle, named at once when nameHandleNow, as
// for a handle closed right after) and what the host noted while it ran.
// A service that waits (for a lock) gives its wait, which the watch of
// unanswered calls allows it (call_watch.h).
void StartFileCall(uint16_t waitTicks = 0);
DosError EndFileCall(DosError answer, const char* step, std::string_view name, int handle = -1,
                     bool nameHandleNow = false);
// What the host notes in a failing service: the system's errno, and the
// host path it failed on when that is not the service's own name.
void NoteSystemError(int error, const std::string* hostPath = nullptr);
// The step that failed, where the service's own word does not say it (the
// create inside an open that creates).
void NoteFailedStep(const char* step);
// The layer's own reason for a refusal that no system call answered.
void NoteRefusal(const char* reason, const std::string* hostPath = nullptr);

// Makes descriptor, just opened, the file's handle; opened is its fstat
// when the opening looked (nullptr: not looked).
void AdoptDescriptor(DosFile& file, int descriptor, uint16_t recordUnit,
                     const struct stat* opened = nullptr);

// The handle's file was just made new by this process (HostCreateNew): no
// other holder's lock is tested before its transfers.
void NoteMadeNew(int descriptor);

// Where descriptor stands for the next transfer: the position a seek left
// it at, also where the system's own position lags behind (a regular file's
// seek is made with the transfer); -1 with errno set when it has none.
off_t HandleOffset(int descriptor);

// Which file descriptor is open on (from its opening's look when there was
// one); false when the system cannot tell.
bool HandleIdentity(int descriptor, dev_t& device, ino_t& inode);
