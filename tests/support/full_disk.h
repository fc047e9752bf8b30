// A full disk for the tests: a small tmpfs, mounted in a mount namespace of
// the test process's own (root only), filled to its last byte.
#pragma once

#include <string>

// Why no full disk can be made here, or "" once this process has a private
// mount namespace for one.
std::string TakePrivateMountNamespace();

// Mounts a 64 KiB tmpfs on directory; false (errno set) when it fails.
bool MountSmallTmpfs(const std::string& directory);

// Writes fillerPath until its file system is full; true when the last write
// met ENOSPC.
bool FillFileSystem(const std::string& fillerPath);

// Creates empty files in directory until its file system has no inode left;
// true when the last create met ENOSPC.
bool FillInodeTable(const std::string& directory);
