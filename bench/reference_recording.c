/* The floor of one recording: the durable work and terminal traffic of one
 * recorder run in plain C, linked like the recorder (fully static where the
 * C library's archive links). Run in a node's directory of a sample BBS
 * (make_sample_bbs) on a terminal, with the screen's size in bytes as its
 * one argument:
 *
 *   LAST.CFG      read; its first line is the directory of LAST.DAT
 *   CONFIG.SL2    read whole (one record of 6858 bytes)
 *   NODES.SL2     this node's 128-byte record (data directory of CONFIG.SL2)
 *   USER.SL2      the 12-byte header under a blocking lock, then the
 *                 caller's record by its position
 *   LAST.LCK      opened without following a link, checked with fstat (a
 *                 regular file), locked while LAST.DAT is read and replaced
 *   LAST.DAT      read without following a link; its first line dropped and
 *                 the caller appended
 *   LAST<pid>.TMP the new list, created new (O_EXCL, no link followed),
 *                 given LAST.DAT's mode, fsync, renamed over LAST.DAT, the
 *                 directory fsync, then LAST.LCK unlocked
 *   terminal      raw mode, the screen's bytes in one write, one key read,
 *                 the terminal's mode given back
 *
 * Every lock is a blocking F_OFD_SETLKW: a waiter takes the lock the moment
 * it is free. Exit status 0 when all of it worked, 3 for a host file, 101
 * for the list, 5 for the terminal. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum { ConfigSize = 6858, NodeRecordSize = 128, ListMax = 4096, PathMax = 512 };

static int LockBytes(int descriptor, short type, off_t offset, off_t length) {
    struct flock range;
    memset(&range, 0, sizeof range);
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    return fcntl(descriptor, F_OFD_SETLKW, &range) == 0;
}

/* Up to size bytes of path from its start; the count read, -1 when it
 * cannot be opened. */
static ssize_t ReadWhole(const char* path, char* buffer, size_t size) {
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    ssize_t got = read(descriptor, buffer, size);
    close(descriptor);
    return got;
}

static int16_t Int16At(const unsigned char* bytes) {
    return (int16_t)(bytes[0] | bytes[1] << 8);
}

static int32_t Int32At(const unsigned char* bytes) {
    return (int32_t)((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
                     (uint32_t)bytes[3] << 24);
}

/* A DOS directory name of a host record as a host path prefix. */
static void HostPrefix(const unsigned char* counted, char* prefix, size_t size) {
    size_t length = counted[0] < size ? counted[0] : size - 1;
    for (size_t i = 0; i < length; ++i) {
        prefix[i] = counted[1 + i] == '\\' ? '/' : (char)counted[1 + i];
    }
    prefix[length] = '\0';
}

static int ReadHostFiles(void) {
    static unsigned char config[ConfigSize];
    if (ReadWhole("CONFIG.SL2", (char*)config, sizeof config) != ConfigSize) {
        return 0;
    }
    char data[64], path[PathMax];
    HostPrefix(config + 155, data, sizeof data);
    unsigned char record[NodeRecordSize];
    snprintf(path, sizeof path, "%sNODES.SL2", data);
    int nodes = open(path, O_RDWR | O_CLOEXEC);
    off_t nodeAt = (off_t)Int16At(config + 57) * NodeRecordSize;
    if (nodes < 0 || pread(nodes, record, sizeof record, nodeAt) != (ssize_t)sizeof record) {
        return 0;
    }
    snprintf(path, sizeof path, "%sUSER.SL2", data);
    int user = open(path, O_RDWR | O_CLOEXEC);
    unsigned char header[12];
    if (user < 0 || !LockBytes(user, F_WRLCK, 0, 12) ||
        pread(user, header, sizeof header, 0) != (ssize_t)sizeof header ||
        !LockBytes(user, F_UNLCK, 0, 12)) {
        return 0;
    }
    uint16_t recordSize = (uint16_t)(header[2] | header[3] << 8);
    off_t userAt = (off_t)(Int32At(config + 616) - 1) * recordSize + Int32At(header + 4);
    static unsigned char userRecord[65536];
    if (pread(user, userRecord, recordSize, userAt) != (ssize_t)recordSize) {
        return 0;
    }
    close(user);
    close(nodes);
    return 1;
}

/* Drops the list's first line and appends a caller, through a temporary file
 * of this process's own. */
static int ReplaceList(const char* directory) {
    char lockPath[PathMax], listPath[PathMax], tempPath[PathMax];
    snprintf(lockPath, sizeof lockPath, "%s/LAST.LCK", directory);
    snprintf(listPath, sizeof listPath, "%s/LAST.DAT", directory);
    snprintf(tempPath, sizeof tempPath, "%s/LAST%d.TMP", directory, (int)getpid());
    int lock = open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat lockStatus;
    if (lock < 0 || fstat(lock, &lockStatus) != 0 || !S_ISREG(lockStatus.st_mode) ||
        !LockBytes(lock, F_WRLCK, 0, 1)) {
        return 0;
    }
    static char list[ListMax + 128];
    int in = open(listPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat listStatus;
    if (in < 0 || fstat(in, &listStatus) != 0 || !S_ISREG(listStatus.st_mode)) {
        return 0;
    }
    ssize_t length = read(in, list, ListMax);
    close(in);
    if (length < 0) {
        return 0;
    }
    char* second = memchr(list, '\n', (size_t)length);
    size_t kept = second ? (size_t)(list + length - second - 1) : 0;
    memmove(list, second ? second + 1 : list, kept);
    static const char caller[] =
        "      REFERENCE             Springfield, IL        1           2        \r\n";
    memcpy(list + kept, caller, sizeof caller - 1);
    size_t total = kept + sizeof caller - 1;
    int out = open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 || fchmod(out, listStatus.st_mode & 07777) != 0 ||
        write(out, list, total) != (ssize_t)total || fsync(out) != 0 || close(out) != 0 ||
        rename(tempPath, listPath) != 0) {
        return 0;
    }
    int folder = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0) {
        return 0;
    }
    close(folder);
    if (!LockBytes(lock, F_UNLCK, 0, 1)) {
        return 0;
    }
    close(lock);
    return 1;
}

static int ShowScreen(size_t screenBytes) {
    struct termios saved, raw;
    int terminal = tcgetattr(0, &saved) == 0; /* not when started on /dev/null */
    if (terminal) {
        raw = saved;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    char* screen = malloc(screenBytes + 1);
    if (screen == NULL) {
        return 0;
    }
    memset(screen, 'x', screenBytes);
    int written = write(1, screen, screenBytes) == (ssize_t)screenBytes;
    free(screen);
    char key;
    int keyRead = read(0, &key, 1) >= 0; /* no input at all ends the wait too */
    if (terminal) {
        tcsetattr(0, TCSANOW, &saved);
    }
    return written && keyRead;
}

int main(int argc, char** argv) {
    size_t screenBytes = argc > 1 ? (size_t)atol(argv[1]) : 1700;
    char directory[PathMax - 16]; /* room for the file names behind it */
    ssize_t got = ReadWhole("LAST.CFG", directory, sizeof directory - 1);
    if (got < 0) {
        return 3;
    }
    directory[got] = '\0';
    directory[strcspn(directory, "\r\n")] = '\0';
    if (!ReadHostFiles()) {
        return 3;
    }
    if (!ReplaceList(directory)) {
        return 101;
    }
    return ShowScreen(screenBytes) ? 0 : 5;
}
