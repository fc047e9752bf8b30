// A file call that a network or FUSE file system leaves without an answer.
// The file system's client may keep the request for minutes (GlusterFS:
// up to twice its ping timeout, 84 seconds by default; a hard NFS mount:
// until the server is back), and no signal the program can catch ends the
// call. Once the program meets such a file system, a thread of its own
// watches the file layer's calls: one that has had no answer for
// FileCallBoundSeconds beyond the wait it was given ends the program with
// the run-time error report 031 (general failure) and its line on the BBS's
// log, without the end-of-program handlers, whose own calls would wait on
// the same file system. Ending the process ends a call that waits killably
// (an NFS request, a FUSE request its server has not taken yet); one that a
// FUSE server has taken keeps the process until the server answers it,
// even for SIGKILL, but the caller has the report and the BBS's log the
// reason.
#pragma once

#include <cstdint>

constexpr int FileCallBoundSeconds = 30;

// Whether a file system type (statfs f_type) sends its requests over the
// network or to a server in user space (FUSE, NFS, SMB, ...).
bool RemoteFileSystemType(unsigned long type);

// Starts the watch, once, when the file system under hostPath (a
// directory or a file) is one of those; the descriptor's for the other form.
void WatchFileCallsOn(const char* hostPath);
void WatchFileCallsOnDescriptor(int descriptor);

// The file layer's calls begin and end (StartFileCall, EndFileCall); a
// call that waits, as for a lock, is given its wait in BIOS clock ticks.
void NoteFileCallStart(uint16_t waitTicks);
void NoteFileCallEnd();
