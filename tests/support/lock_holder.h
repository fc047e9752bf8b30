// Another process on the same machine holding a classic POSIX record lock,
// as another node's program (or a BBS under a DOS emulator) holds one.
#pragma once

#include <string>
#include <sys/types.h>

// Takes a classic write lock on the range, without waiting.
bool TakeClassicLock(int descriptor, off_t offset, off_t length);

// A child process that locks the range of path at construction and holds it
// until LetGo or destruction.
class ClassicLockHolder {
  public:
    ClassicLockHolder(const std::string& path, off_t offset, off_t length);
    ~ClassicLockHolder();
    ClassicLockHolder(const ClassicLockHolder&) = delete;
    ClassicLockHolder& operator=(const ClassicLockHolder&) = delete;

    // Returns once the lock is gone.
    void LetGo();

  private:
    pid_t Pid = -1;
    int Release = -1;
};
