// One recording, as a BBS node starts it: the built recorder on a sample BBS,
// on a pseudo-terminal with a key typed ahead, against a reference process
// (this program again, with --reference) that reads and writes the same
// files in plain POSIX calls, sends as many bytes to the terminal and takes
// one key. The two alternate, so that both see the same machine.
//
// Usage: recording_run [runs]   (default 40 of each)
#include "bench/bench_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace {

bool ReadFileAt(const std::string& path, char* buffer, size_t count, off_t position) {
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) {
        return false;
    }
    bool whole = pread(descriptor, buffer, count, position) == ssize_t(count);
    close(descriptor);
    return whole;
}

bool LockByte(int descriptor, short type, off_t offset, off_t length) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    return fcntl(descriptor, F_OFD_SETLKW, &range) == 0;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    int descriptor = open(path.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t got; descriptor >= 0 && (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, size_t(got));
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
    return bytes;
}

// The recorder's file work and terminal traffic, without its modules.
int RunReference(size_t screenBytes) {
    std::string config = ReadAll("LAST.CFG");
    std::string listDirectory = config.substr(0, config.find_first_of("\r\n"));
    char record[6858];
    if (!ReadFileAt("CONFIG.SL2", record, sizeof record, 0) ||
        !ReadFileAt("DATA/NODES.SL2", record, 128, 128)) {
        return 3;
    }
    int user = open("DATA/USER.SL2", O_RDWR);
    if (user < 0 || !LockByte(user, F_WRLCK, 0, 12) || pread(user, record, 12, 0) != 12 ||
        !LockByte(user, F_UNLCK, 0, 12) || pread(user, record, 256, 12) != 256) {
        return 3;
    }
    close(user);

    std::string list = listDirectory + "/LAST.DAT";
    std::string temp = listDirectory + "/LAST.TMP";
    int lock = open((listDirectory + "/LAST.LCK").c_str(), O_RDWR | O_CREAT, 0644);
    if (lock < 0 || !LockByte(lock, F_WRLCK, 0, 1)) {
        return 3;
    }
    std::string lines = ReadAll(list);
    std::string next = lines.substr(std::min(lines.size(), lines.find("\r\n") + 2));
    next += "      REFERENCE             Springfield, IL        1           2        \r\n";
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, next.data(), next.size()) != ssize_t(next.size()) ||
        fsync(out) != 0 || close(out) != 0 || rename(temp.c_str(), list.c_str()) != 0) {
        return 101;
    }
    close(lock);

    termios saved, raw;
    tcgetattr(0, &saved);
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    std::string screen(screenBytes, 'x');
    if (write(1, screen.data(), screen.size()) < 0) {
        return 5;
    }
    char key;
    if (read(0, &key, 1) < 0) { // no input at all ends the wait as well
        return 5;
    }
    tcsetattr(0, TCSANOW, &saved);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--reference") == 0) {
        return RunReference(size_t(std::atol(argv[2])));
    }
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    std::string directory = MakeBenchDirectory();
    std::string bbs = directory + "/bbs";
    MakeSampleBbs(bbs);
    const std::vector<std::string> recorder = BenchRecorder();
    size_t screenBytes = FillList(bbs);
    std::string self = BuiltProgram("bench", "recording_run");
    std::vector<double> recorderWall, referenceWall, recorderCpu, referenceCpu;
    for (int i = 0; i < runs; ++i) {
        PtyRun ours = RunOnPty(recorder, bbs, "x");
        PtyRun theirs = RunOnPty({self, "--reference", std::to_string(screenBytes)}, bbs, "x");
        if (ours.Status != 0 || theirs.Status != 0) {
            std::fprintf(stderr, "statuses %d and %d\n", ours.Status, theirs.Status);
            return 1;
        }
        recorderWall.push_back(ours.Wall);
        referenceWall.push_back(theirs.Wall);
        recorderCpu.push_back(ours.Cpu);
        referenceCpu.push_back(theirs.Cpu);
    }
    RemoveBenchDirectory(directory);

    double ours = Median(recorderWall), theirs = Median(referenceWall);
    std::printf("%d runs each, %zu bytes to the terminal per run\n", runs, screenBytes);
    std::printf("               median wall ms  median cpu ms\n");
    std::printf("recorder       %14.2f  %13.2f\n", ours * 1000, Median(recorderCpu) * 1000);
    std::printf("reference      %14.2f  %13.2f\n", theirs * 1000, Median(referenceCpu) * 1000);
    std::printf("ratio (wall)   %14.2f   goal: at most 1.50\n", ours / theirs);
    return 0;
}
