// Each service notes its answer when it fails, together with what the host
// call that failed left behind (its errno and path, or the layer's own
// reason for a refusal). Paths are made whole only when the text is asked
// for: failures are frequent (a lock held by another node answers every
// attempt), reports are rare.
#include "platform/files/file_failure.h"

#include "platform/files/call_watch.h"
#include "platform/files/host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct HostNote {
    int SystemError = 0;
    std::string HostPath;       // empty: the service's own name or handle tells
    const char* Step = nullptr; // the service's own step unless set
    const char* Refusal = nullptr;
};

struct FileFailure {
    DosError Answer = ErrNone;
    std::string Step;
    std::string Name; // DOS path, or host path when HostNamed
    bool HostNamed = false;
    int Handle = -1; // for a service on a handle alone
    int SystemError = 0;
    std::string Reason; // the layer's own, or one noted above it
};

struct FileFailureState {
    HostNote Pending; // what the service in progress has noted
    FileFailure Last;
    FileFailure Aside;
};

FileFailureState Failures;

std::string Whole(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.front() == '/') {
        return hostPath;
    }
    char directory[4096];
    if (getcwd(directory, sizeof directory) == nullptr) {
        return hostPath;
    }
    std::string whole = directory;
    if (whole != "/") {
        whole += '/';
    }
    return whole + (hostPath.starts_with("./") ? hostPath.substr(2) : hostPath);
}

// The file an open descriptor is, by the name the system keeps for it.
std::string HandlePath(int handle) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    char target[4096];
    ssize_t length = readlink(link, target, sizeof target);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

std::string ReasonOf(const FileFailure& failure) {
    if (!failure.Reason.empty()) {
        return failure.Reason;
    }
    if (failure.Answer == ErrLockViolation) {
        return "locked by another process";
    }
    if (failure.SystemError != 0) {
        return std::strerror(failure.SystemError);
    }
    return DosErrorText(failure.Answer);
}

} // namespace

void StartFileCall(uint16_t waitTicks) {
    NoteFileCallStart(waitTicks);
    CountFileCall();
    Failures.Pending.SystemError = 0;
    Failures.Pending.HostPath.clear();
    Failures.Pending.Step = nullptr;
    Failures.Pending.Refusal = nullptr;
}

DosError EndFileCall(DosError answer, const char* step, std::string_view name, int handle,
                     bool nameHandleNow) {
    NoteFileCallEnd();
    if (answer == ErrNone) {
        return answer;
    }
    const HostNote& pending = Failures.Pending;
    FileFailure& last = Failures.Last;
    last.Answer = answer;
    last.Step = pending.Step != nullptr ? pending.Step : step;
    last.HostNamed = !pending.HostPath.empty();
    last.Name = last.HostNamed ? pending.HostPath : std::string(name);
    last.Handle = handle;
    last.SystemError = pending.SystemError;
    last.Reason = pending.Refusal != nullptr ? pending.Refusal : "";
    if (nameHandleNow && !last.HostNamed && last.Name.empty() && handle >= 0) {
        last.Name = HandlePath(handle);
        last.HostNamed = true;
    }
    return answer;
}

void NoteSystemError(int error, const std::string* hostPath) {
    Failures.Pending.SystemError = error;
    if (hostPath != nullptr) {
        Failures.Pending.HostPath = *hostPath;
    }
}

void NoteFailedStep(const char* step) {
    Failures.Pending.Step = step;
}

void NoteRefusal(const char* reason, const std::string* hostPath) {
    Failures.Pending.Refusal = reason;
    if (hostPath != nullptr) {
        Failures.Pending.HostPath = *hostPath;
    }
}

void NoteFileFailure(DosError error, std::string_view step, std::string_view name,
                     std::string_view reason) {
    Failures.Last = FileFailure{};
    Failures.Last.Answer = error;
    Failures.Last.Step = std::string(step);
    Failures.Last.Name = std::string(name);
    Failures.Last.Reason = std::string(reason);
}

void ForgetFileFailure() {
    Failures.Last = FileFailure{};
}

void SetFileFailureAside() {
    Failures.Aside = Failures.Last;
}

void PutFileFailureBack() {
    Failures.Last = Failures.Aside;
}

std::string WholeHostPath(std::string_view dosPath) {
    return Whole(TranslateDosPath(dosPath));
}

std::string FileFailureText(DosError error) {
    const FileFailure& last = Failures.Last;
    if (error == ErrNone || last.Answer != error) {
        return "";
    }
    std::string path;
    if (!last.Name.empty()) {
        path = Whole(last.HostNamed ? last.Name : TranslateDosPath(last.Name));
    } else if (last.Handle >= 0) {
        path = HandlePath(last.Handle);
    }
    std::string text = last.Step;
    if (!path.empty()) {
        text += ' ';
        text += path;
    }
    return text + ": " + ReasonOf(last);
}

std::string FileRefusalReason(DosError error) {
    const FileFailure& last = Failures.Last;
    return error != ErrNone && last.Answer == error ? last.Reason : std::string();
}
