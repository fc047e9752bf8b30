// Files with DOS contracts: the file object of the host record files and the
// services that DOS interrupt 21h offers on it (open 3Dh, create 3Ch, close
// 3Eh, read 3Fh, write 40h, seek 42h, region lock 5Ch, commit 68h, find first
// 4Eh), each answering with a DosError (0 = success).
//
// Names are DOS paths: a backslash separates components, and a component that
// does not exist exactly as written is looked up case-insensitively in its
// directory. A drive prefix ("C:") names the current directory's drive.
// A new file gets its name as written.
//
// Every service goes through the table FileCalls, so tests can replace one
// entry to inject faults or model another machine, calling the saved original
// for everything else.
#pragma once

#include "platform/machine/dos_errors.h"

#include <cstdint>
#include <string>
#include <string_view>

// Access and sharing mode bits of DOS function 3Dh.
constexpr uint8_t AccessRead = 0x00;
constexpr uint8_t AccessWrite = 0x01;
constexpr uint8_t AccessReadWrite = 0x02;
constexpr uint8_t ShareCompatibility = 0x00;
constexpr uint8_t ShareDenyNone = 0x40;
// Bit 3, reserved in DOS: the name must be a regular file itself. A symbolic
// link, a directory, a pipe or a device there is refused with
// ErrAccessDenied, at once. (Every open is made without waiting for a pipe
// or device to answer.)
constexpr uint8_t OpenPlainFile = 0x08;

// Mode used whenever an existing file is opened by name as a record file.
// Starts as read/write, compatibility mode (02h).
extern uint8_t FileOpenMode;

constexpr int MaxFileName = 79;
// The longest name taken once long names are on (the host's path limit).
constexpr int MaxHostFileName = 4095;

// Whether names are taken whole, up to MaxHostFileName characters, instead
// of being cut to DOS's MaxFileName: on for a run whose names all come from
// the sysop's command line, not from DOS files. Off at start.
void TakeLongFileNames(bool whole);

// The longest name the services take now.
size_t FileNameLimit();

struct DosFile {
    int32_t Handle = -1;     // operating-system handle while open, else -1
    bool IsOpen = false;     // open for reading and writing (or as its mode allows)
    uint16_t RecordUnit = 1; // positioning unit in bytes, fixed at open
    std::string Name;        // DOS path as assigned, at most FileNameLimit() characters
};

// Gives the file object its name (cut to FileNameLimit() characters); closes
// nothing.
void AssignFile(DosFile& file, std::string_view name);

// Opens the assigned file as an existing file with FileOpenMode, positions in
// units of recordUnit bytes.
DosError OpenFile(DosFile& file, uint16_t recordUnit);

// Same with an explicit access and sharing mode.
DosError OpenFileWithMode(DosFile& file, uint16_t recordUnit, uint8_t mode);

// Creates the file, or truncates it to length 0, open for reading and writing
// in compatibility mode.
DosError CreateFile(DosFile& file, uint16_t recordUnit);

// DOS function 5Bh: creates the assigned name as a new file, open for
// reading and writing; ErrFileExists when anything has that name already (a
// link included, which is never followed). The new file stands for model:
// it takes model's permission bits and group where the system allows (and
// its owner, for the superuser), or a new file's access when model is
// missing. A model that exists and that this user may not write, or that is
// not a regular file, refuses it with ErrAccessDenied and nothing is made.
DosError CreateNewFile(DosFile& file, uint16_t recordUnit, std::string_view model);

// Opens the assigned name, or creates it when missing, as the guard file of
// model: a regular file, never reached through a link, that only the users
// who may write model can open. A new one gets read and write for each class
// of users (owner, group, others) that may write model and nothing for the
// others, and model's group; one that this user may change (its own, or
// any for the superuser) and that has no other name is brought in line; one
// whose owner could not write model (planted by a user who may only read
// it), a link or anything but a regular file is refused with
// ErrAccessDenied, as model is when this user may not write it.
DosError OpenGuardFile(DosFile& guard, uint16_t recordUnit, std::string_view model);

// The file that name stands for: name itself, or where a symbolic link
// there points (link after link), as a path that the other services take.
// A link is followed only when it belongs to this user, or to the owner of
// the directory that holds it who is the superuser or owns the existing file
// it leads to; any other is refused with ErrAccessDenied. A missing name is
// no error, nor is a missing target of a link that is followed.
DosError FollowOwnLink(std::string_view name, std::string& target);

// Erases the files matching pattern that this user may erase: a DOS path
// whose last component holds one '#', standing for any run of decimal
// digits and underscores (case is ignored). Never follows a link and never
// erases a directory; what this user may not erase stays, and so does a file
// whose number (its digits up to an underscore) is a process still running
// on this machine: it is that process's file in use.
DosError EraseNumberedFiles(std::string_view pattern);

// Whether this user may make new files in the directory that holds name.
bool DirectoryTakesNewFiles(std::string_view name);

// Closing a file that is not open answers ErrFileNotOpen and changes nothing.
DosError CloseFile(DosFile& file);

// Positions at record `position` (in units) from the start of the file.
DosError SeekFile(DosFile& file, int32_t position);

// Moves `count` units at the current position. A transfer that moves fewer
// units than asked answers ErrShortRead / ErrShortWrite; `moved` (optional)
// receives the number of whole units moved.
DosError ReadFile(DosFile& file, void* buffer, uint16_t count, uint16_t* moved = nullptr);
DosError WriteFile(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved = nullptr);

// Size of the file in units, as this handle sees it (whole units only).
DosError FileSize(DosFile& file, int32_t& size);

// Cuts the file off at the current position (DOS: a write of no bytes).
DosError TruncateFile(DosFile& file);

// Writes everything the file holds to the disk (DOS function 68h).
DosError CommitFile(DosFile& file);

// DOS function 5Ch: action 0 locks, 1 unlocks the byte range of the open file
// with this handle. Never waits: a range that another process holds answers
// ErrLockViolation.
constexpr uint8_t LockAction = 0;
constexpr uint8_t UnlockAction = 1;
DosError LockFileRegion(int32_t handle, uint8_t action, uint32_t offset, uint32_t length);

// The open file's transfers no longer test for another holder's lock: for
// a file that no process of the system locks where a transfer could meet it
// (LAST.CFG, LAST.DAT), so that a test could only cost a call. Outside the
// table, as the open file's own setting.
void IgnoreRegionLocks(const DosFile& file);

// Locks the byte range like LockFileRegion, but while another process holds
// it waits in the system, without using the processor, for up to `ticks`
// clock ticks; the waiters are woken as soon as the holder lets go. Answers
// ErrLockViolation when the time ran out or a Ctrl-Break came (the caller
// acts on that with CheckBreak).
DosError WaitLockFileRegion(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks);

// Whether a blocking lock request on the file system of the handle ends
// when a signal comes. Not on FUSE and network file systems (GlusterFS, NFS,
// SMB, Ceph, ...), where WaitLockFileRegion therefore makes attempts that
// never block, with short sleeps between them. Replaceable for tests.
extern bool (*LockRequestsEndOnSignals)(int32_t handle);

// Renames (replacing an existing target) and erases by DOS path.
DosError RenameFile(std::string_view from, std::string_view to);
DosError EraseFile(std::string_view name);

// Puts the directory that holds name on the disk, so that a rename into it
// survives a power cut. A directory this user may not open, and a file
// system that cannot sync one, have nothing more to do.
DosError SyncFileDirectory(std::string_view name);

// When the open file was last changed, in seconds since 1970-01-01 00:00 UTC
// (the host's own time stamp, outside the table: no DOS service answers it).
DosError FileModifiedTime(const DosFile& file, int64_t& seconds);

// DOS attribute bits as find first reports and tests them.
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;

struct FindResult {
    uint8_t Attributes = 0;
    uint32_t Size = 0; // low 32 bits of the size, as DOS reports it
    std::string Name;  // the name as found on the disk
};

// DOS function 4Eh: finds the first entry matching path whose attributes
// are covered by mask (directories and other non-regular files are found only
// when the mask asks for them; hidden and system files likewise).
DosError FindFirst(std::string_view path, uint8_t attributeMask, FindResult& found);

// Memory blocks; an allocation that fails answers ErrNoMemory.
DosError AllocateBlock(void*& block, uint32_t size);
void FreeBlock(void* block);

// Whether a fresh look-up of file's name finds the open file itself, and not
// a file another process (on this machine or another) has put in its place
// since it was opened. True when either cannot be looked at.
bool StillNamedBy(const DosFile& file);

// What tells one version of a file from another: the file itself (device
// and inode), its size and the time of its last change. A file replaced
// under its name, or changed in place, is another version.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNanoseconds = 0;

    bool SameFile(const FileIdentity& other) const {
        return Device == other.Device && Inode == other.Inode;
    }
    bool operator==(const FileIdentity&) const = default;
};

// The open file's version.
DosError IdentifyOpenFile(const DosFile& file, FileIdentity& identity);

// Which file the open file is (its device and inode; size and time stay
// 0), as its opening saw it where it looked: an open file never becomes
// another file.
DosError LocateOpenFile(const DosFile& file, FileIdentity& identity);

// The version of what the name itself is (a link there is not followed);
// a missing name answers ErrFileNotFound with an empty identity.
DosError IdentifyNamedFile(std::string_view name, FileIdentity& identity);

// The host path that a DOS path names (for messages and tests).
std::string HostPath(std::string_view dosPath);

// A DOS path split after its last separator ('\' or '/'): the directory
// keeps the separator ("\NAME" lies in the root) and is empty for a bare
// name, which the name then is whole.
struct DosPathParts {
    std::string_view Directory;
    std::string_view Name;
};
DosPathParts SplitDosPath(std::string_view dosPath);

// The seam: every service above calls through this table.
struct FileServices {
    DosError (*Open)(DosFile& file, uint16_t recordUnit, uint8_t mode);
    DosError (*Create)(DosFile& file, uint16_t recordUnit);
    DosError (*Close)(DosFile& file);
    DosError (*Seek)(DosFile& file, int32_t position);
    DosError (*Read)(DosFile& file, void* buffer, uint16_t count, uint16_t* moved);
    DosError (*Write)(DosFile& file, const void* buffer, uint16_t count, uint16_t* moved);
    DosError (*Size)(DosFile& file, int32_t& size);
    DosError (*Commit)(DosFile& file);
    DosError (*LockRegion)(int32_t handle, uint8_t action, uint32_t offset, uint32_t length);
    DosError (*Rename)(std::string_view from, std::string_view to);
    DosError (*Erase)(std::string_view name);
    DosError (*FindFirst)(std::string_view path, uint8_t attributeMask, FindResult& found);
    DosError (*Allocate)(void*& block, uint32_t size);
    DosError (*WaitLockRegion)(int32_t handle, uint32_t offset, uint32_t length, uint16_t ticks);
    DosError (*CreateNew)(DosFile& file, uint16_t recordUnit, std::string_view model);
    DosError (*OpenGuard)(DosFile& guard, uint16_t recordUnit, std::string_view model);
    DosError (*FollowLink)(std::string_view name, std::string& target);
    DosError (*EraseNumbered)(std::string_view pattern);
    DosError (*SyncDirectory)(std::string_view name);
};

extern FileServices FileCalls;           // what the services call
extern const FileServices HostFileCalls; // the real implementation, to restore or wrap
