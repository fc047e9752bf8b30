/*
 * Forks a child that holds the lock, because classic locks taken by one process never conflict
 * with each other. Two pipes keep both sides in step: the child reports 'y' or 'n' on ready, then
 * blocks on release until the parent closes its end.
 */
#include "tests/support/lock_holder.h"

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

bool TakeClassicLock(int descriptor, off_t offset, off_t length) {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    return fcntl(descriptor, F_SETLK, &range) == 0;
}

ClassicLockHolder::ClassicLockHolder(const std::string& path, off_t offset, off_t length) {
    int ready[2], release[2];
    // Close-on-exec: programs started meanwhile must not keep the release
    // pipe open.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    Pid = fork();
    if (Pid == 0) {
        // The child drops its own copy of the release pipe's write end, or its read would never
        // meet the end.
        close(ready[0]);
        close(release[1]);
        int descriptor = open(path.c_str(), O_RDWR);
        char answer = descriptor >= 0 && TakeClassicLock(descriptor, offset, length) ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        (void)!read(release[0], &answer, 1); // or its end: the test is gone
        _exit(0);
    }
    // With this copy closed, a child that dies early ends the read below, and answer stays 'n'.
    close(ready[1]);
    close(release[0]);
    Release = release[1];
    char answer = 'n';
    (void)!read(ready[0], &answer, 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y') << "the lock holder could not lock " << path;
}

ClassicLockHolder::~ClassicLockHolder() {
    LetGo();
}

void ClassicLockHolder::LetGo() {
    // A second call, or one after a failed pipe, does nothing.
    if (Pid > 0) {
        close(Release);
        WaitForProgram(Pid); // its exit lets go of the lock
        Pid = -1;
    }
}
