// The write locks this process holds through its own descriptors, so that a
// lock it took through one descriptor of a file never refuses its own
// transfers through another (as when it copies bytes it holds locked from
// one opening of a file to another). Inside the file layer only.
#pragma once

#include <sys/types.h>

// A write lock just taken through descriptor, open on the file device and
// inode name (HandleIdentity).
void NoteOwnLock(int descriptor, dev_t device, ino_t inode, off_t start, off_t length);

// An unlock of the range, or the close of the descriptor, lets go of it.
void ForgetOwnLock(int descriptor, off_t start, off_t length);
void ForgetOwnLocks(int descriptor);

// Whether this process holds any write lock noted here.
bool HoldsOwnLocks();

// Whether a write lock held through another descriptor of the same file
// (device and inode, as descriptor is open on) covers every byte of the
// range: no other process can then hold any of them.
bool OwnLockCovers(int descriptor, dev_t device, ino_t inode, off_t start, off_t length);

// Whether a write lock this process took through descriptor itself covers
// every byte of the range: no other holder can then have any lock there.
bool OwnLockHeldThrough(int descriptor, off_t start, off_t length);

// This process's id, asked of the system once and again after a fork: the
// locks' rule, the temporary names and the run's number all want it.
pid_t ThisProcess();
