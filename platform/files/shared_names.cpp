// Files under names that other users may share a directory with: a link is
// followed only as the link rule allows (link_rule.h), new files
// are created without following any link and take their access from the
// file they stand for, and stale numbered files are erased.
#include "platform/files/host_files.h"
#include "platform/files/link_rule.h"
#include "platform/files/own_locks.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void KeepDirectoryOf(const std::string& hostPath) {
    if (InScannedDirectory(hostPath).Directory != AT_FDCWD) {
        return;
    }
    std::string directory = DirectoryOf(hostPath);
    int descriptor = OpenDirectory(directory);
    if (descriptor >= 0) { // else its names are taken by their paths
        KeepScannedDirectory(directory, descriptor, false);
    }
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Read and write for each class of users (owner, group, others) that may
// write a file of this mode, nothing for the others.
mode_t WritersMode(mode_t mode) {
    mode_t writers = 0;
    if ((mode & S_IWUSR) != 0) {
        writers |= S_IRUSR | S_IWUSR;
    }
    if ((mode & S_IWGRP) != 0) {
        writers |= S_IRGRP | S_IWGRP;
    }
    if ((mode & S_IWOTH) != 0) {
        writers |= S_IROTH | S_IWOTH;
    }
    return writers;
}

// The owner, group and mode that a file standing for the model gets: the
// model's, or those of a new file in its directory when it is missing.
struct ModelAccess {
    bool Exists = false;
    uid_t Owner = 0;
    gid_t Group = 0;
    mode_t Mode = 0;
};

// The latest model that this user was found to be allowed to write, as it
// was then. Whether a user may write a file rests on the file's owner,
// group, mode and access lists, and any change of them changes its status
// time (to the system's clock tick: the owner, group and mode are compared
// too): a model seen again so has the same answer (a recording checks
// LAST.DAT before LAST.LCK and again for its new list).
struct WritableModelState {
    std::string HostPath;
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Changed = {};
    uid_t Owner = 0;
    gid_t Group = 0;
    mode_t Mode = 0;
};

WritableModelState WritableModel;

bool KnownWritable(const std::string& hostPath, const struct stat& info) {
    return WritableModel.HostPath == hostPath && WritableModel.Device == info.st_dev &&
           WritableModel.Inode == info.st_ino &&
           WritableModel.Changed.tv_sec == info.st_ctim.tv_sec &&
           WritableModel.Changed.tv_nsec == info.st_ctim.tv_nsec &&
           WritableModel.Owner == info.st_uid && WritableModel.Group == info.st_gid &&
           WritableModel.Mode == info.st_mode;
}

// A model that exists must be a regular file that this user may write:
// what stands for it replaces or guards it.
DosError ReadModel(std::string_view model, ModelAccess& access, bool keepDirectory) {
    std::string hostPath = TranslateDosPath(model);
    if (keepDirectory) {
        KeepDirectoryOf(hostPath);
    }
    struct stat info;
    // Not through a link: a link planted under the model's name since its
    // link was checked is refused as anything else but a regular file is.
    // A translation that has just looked there has seen it so.
    PathAt at = InScannedDirectory(hostPath);
    if (!TakeFreshLook(hostPath, info) &&
        fstatat(at.Directory, at.Name, &info, AT_SYMLINK_NOFOLLOW) == -1) {
        if (errno != ENOENT) {
            return DosErrorFromErrno(errno, &hostPath);
        }
        access.Owner = ThisUser();
        access.Mode = NewFileMode();
        struct stat directory;
        bool inherits = stat(DirectoryOf(hostPath).c_str(), &directory) == 0 &&
                        (directory.st_mode & S_ISGID) != 0;
        access.Group = inherits ? directory.st_gid : getegid();
        return ErrNone;
    }
    // The refusal is about the model: the log names it.
    NoteFailedStep("writing");
    if (!S_ISREG(info.st_mode)) {
        NoteRefusal("not a regular file", &hostPath);
        return ErrAccessDenied;
    }
    if (!KnownWritable(hostPath, info)) {
        if (faccessat(at.Directory, at.Name, W_OK, AT_EACCESS) != 0) {
            NoteSystemError(errno, &hostPath);
            return ErrAccessDenied;
        }
        WritableModel = {hostPath,    info.st_dev, info.st_ino, info.st_ctim,
                         info.st_uid, info.st_gid, info.st_mode};
    }
    NoteFailedStep(nullptr);
    access.Exists = true;
    access.Owner = info.st_uid;
    access.Group = info.st_gid;
    access.Mode = info.st_mode & 0777;
    return ErrNone;
}

// Gives descriptor, whose fstat is info, the model's group (and owner, for
// the superuser) where the kernel allows it, then mode. A group the kernel
// refuses would leave the file in this user's own group: its group bits
// then shrink to those of others, so that no one gains access. A file that
// has them already is left as it is: a change to the same owner still
// writes the inode.
void ApplyAccess(int descriptor, const struct stat& info, const ModelAccess& model, mode_t mode) {
    uid_t owner = ThisUser() == 0 ? model.Owner : uid_t(-1);
    bool hasOwner = owner == uid_t(-1) || info.st_uid == owner;
    if (!hasOwner || info.st_gid != model.Group) {
        struct stat now;
        if (fchown(descriptor, owner, model.Group) == -1 &&
            (fstat(descriptor, &now) == -1 || now.st_gid != model.Group)) {
            mode = (mode & ~mode_t(S_IRWXG)) | ((mode & S_IRWXO) << 3);
        }
    }
    fchmod(descriptor, mode);
}

int OpenNew(const std::string& hostPath) {
    PathAt at = InScannedDirectory(hostPath);
    int descriptor;
    do {
        descriptor = openat(at.Directory, at.Name,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (descriptor == -1 && errno == EINTR);
    return descriptor;
}

// Whoever owns the guard file can lock it: it must be someone who may write
// the model (its owner, the superuser, or a member of the group that may
// write it), or everyone may write the model anyway.
bool TrustedGuard(const struct stat& guard, const ModelAccess& model) {
    return guard.st_uid == ThisUser() || guard.st_uid == 0 ||
           (model.Exists && guard.st_uid == model.Owner) ||
           (guard.st_gid == model.Group && (model.Mode & S_IWGRP) != 0) ||
           (model.Mode & S_IWOTH) != 0;
}

// The steps before a file that stands for the model is opened: the unit is
// checked, the model's access read (and refused where this user may not
// replace or guard it), and a handle still open on the file closed. With
// keepDirectory the model's directory is kept open first.
DosError PrepareStandIn(DosFile& file, uint16_t recordUnit, std::string_view model,
                        ModelAccess& access, bool keepDirectory) {
    if (recordUnit == 0) {
        return ErrInvalidFunction;
    }
    if (DosError refused = ReadModel(model, access, keepDirectory); refused != ErrNone) {
        return refused;
    }
    if (file.IsOpen) {
        HostClose(file);
    }
    return ErrNone;
}

bool IsNumberedName(std::string_view name, std::string_view prefix, std::string_view suffix);

// Whether the number that starts digits (up to an underscore) is another
// process that is still running: its file is in use, not stale. A process
// of another user counts (EPERM); this process's own number is that of an
// earlier process and is stale.
bool OfLiveProcess(std::string_view digits) {
    long long number = 0;
    size_t length = 0;
    while (length < digits.size() && digits[length] >= '0' && digits[length] <= '9' &&
           number < 1000000000) {
        number = number * 10 + (digits[length] - '0');
        ++length;
    }
    if (length == 0 || number <= 0 || number >= 1000000000 || pid_t(number) == ThisProcess()) {
        return false;
    }
    return kill(pid_t(number), 0) == 0 || errno == EPERM;
}

// The target of a link becomes a name the other services take as a path:
// it must fit one and hold no backslash, which they read as a separator.
bool FitsAsName(const std::string& target) {
    return target.size() <= FileNameLimit() && target.find('\\') == std::string::npos;
}

} // namespace

DosError HostFollowOwnLink(std::string_view name, std::string& target) {
    std::string hostPath = TranslateDosPath(name);
    target = std::string(name);
    if (KnownAsNoLink(hostPath)) {
        CarryFreshLook();
        return ErrNone; // the translation has just looked the name up
    }
    LinkChain chain = FollowLinkChain(hostPath, FitsAsName);
    switch (chain.End) {
    case LinkChainEnd::Reached:
        if (chain.Followed > 0) {
            target = hostPath;
        }
        return ErrNone;
    case LinkChainEnd::LookFailed:
        return DosErrorFromErrno(chain.Error, &hostPath);
    case LinkChainEnd::Refused:
        NoteRefusal(RefusedLinkReason, &hostPath);
        return ErrAccessDenied;
    default:
        return ErrPathNotFound; // a target unread or unfit, or a loop of links
    }
}

DosError HostCreateNew(DosFile& file, uint16_t recordUnit, std::string_view model) {
    ModelAccess access;
    if (DosError refused = PrepareStandIn(file, recordUnit, model, access, false);
        refused != ErrNone) {
        return refused;
    }
    // The name is made new, never through a link: another file whose name
    // differs only in case is another file here, and no reason to list the
    // directory.
    std::string hostPath = TranslateNewName(file.Name);
    int descriptor = OpenNew(hostPath);
    if (descriptor == -1) {
        return CreateNewErrorFromErrno(errno, hostPath);
    }
    NoteNewName(hostPath);
    // Unknown, the file counts as one still to be given its owner and group.
    struct stat info;
    if (fstat(descriptor, &info) == -1) {
        info.st_uid = uid_t(-1);
        info.st_gid = gid_t(-1);
    }
    ApplyAccess(descriptor, info, access, access.Mode);
    AdoptDescriptor(file, descriptor, recordUnit);
    NoteMadeNew(descriptor);
    return ErrNone;
}

DosError HostOpenGuard(DosFile& guard, uint16_t recordUnit, std::string_view model) {
    ModelAccess access;
    // The guarded file's directory is where the work under the guard goes
    // on: its names are taken from there from now on.
    if (DosError refused = PrepareStandIn(guard, recordUnit, model, access, true);
        refused != ErrNone) {
        return refused;
    }
    std::string hostPath;
    mode_t mode = WritersMode(access.Mode);
    // A create that finds the file which the open before it did not is
    // another process making it: open that one. On a network file system
    // the new name can take a moment to be seen by an open (GlusterFS: one
    // of ten recorders starting at once on two clients met it twice).
    constexpr int GuardOpenings = 5;
    for (int attempt = 0; attempt < GuardOpenings; ++attempt) {
        NoteFailedStep(nullptr);
        int descriptor = OpenNamedFile(guard.Name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                       false, hostPath);
        bool created = false;
        if (descriptor == -1 && errno == ENOENT) {
            NoteFailedStep("creating");
            descriptor = OpenNew(hostPath);
            if (descriptor == -1 && errno == EEXIST) {
                continue; // another process made it first: open that one
            }
            created = descriptor != -1;
        }
        if (descriptor == -1) {
            return OpenErrorFromErrno(errno, hostPath, true);
        }
        struct stat info = {};
        if (fstat(descriptor, &info) == -1 || !S_ISREG(info.st_mode) ||
            !TrustedGuard(info, access)) {
            close(descriptor);
            NoteRefusal(S_ISREG(info.st_mode)
                            ? "owned by a user who may not write the file it guards"
                            : "not a regular file",
                        &hostPath);
            return ErrAccessDenied;
        }
        // One whose access the list's has left behind (after a chmod or
        // chgrp of the list) is brought in line by whoever may change it: its
        // owner or the superuser. Only a file of one name: the change must
        // not reach a file that a hard link leads to.
        bool inLine = (info.st_mode & 0777) == mode && info.st_gid == access.Group;
        bool mayChange = info.st_nlink == 1 && (info.st_uid == ThisUser() || ThisUser() == 0);
        if (created || (mayChange && !inLine)) {
            ApplyAccess(descriptor, info, access, mode);
        }
        AdoptDescriptor(guard, descriptor, recordUnit, &info);
        return ErrNone;
    }
    return ErrAccessDenied;
}

bool DirectoryTakesNewFiles(std::string_view name) {
    std::string directory = DirectoryOf(TranslateDosPath(name));
    return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

DosError HostEraseNumbered(std::string_view pattern) {
    // The pattern's names are matched without regard to case below.
    std::string hostPattern = TranslateNewName(pattern);
    std::string directory = DirectoryOf(hostPattern);
    std::string name = NameOf(hostPattern);
    size_t mark = name.find('#');
    if (mark == std::string::npos) {
        return ErrInvalidFunction;
    }
    std::string_view prefix = std::string_view(name).substr(0, mark);
    std::string_view suffix = std::string_view(name).substr(mark + 1);
    int directoryDescriptor = TakeUnlistedDirectory(directory);
    if (directoryDescriptor == -1) {
        directoryDescriptor = OpenDirectory(directory);
    }
    if (directoryDescriptor == -1) {
        return DosErrorFromErrno(errno, &hostPattern);
    }
    // Listed straight from the system (what opendir adds is a look at the
    // directory and a buffer of 32 KB), some fifty names at a time: a small
    // buffer keeps the scan within the stack pages already in use.
    alignas(dirent64) char entries[2048];
    for (;;) {
        ssize_t got = getdents64(directoryDescriptor, entries, sizeof entries);
        if (got == -1 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (IsNumberedName(entry->d_name, prefix, suffix) &&
                !OfLiveProcess(std::string_view(entry->d_name).substr(prefix.size()))) {
                // A name this user may not remove (another user's, in a sticky
                // directory) stays; unlinking never follows a link.
                unlinkat(directoryDescriptor, entry->d_name, 0);
                ForgetName(directory == "." ? std::string(entry->d_name)
                                            : directory + "/" + entry->d_name);
            }
        }
    }
    KeepScannedDirectory(directory, directoryDescriptor, true);
    return ErrNone;
}

namespace {

// prefix, then decimal digits and underscores only, then suffix.
bool IsNumberedName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() < prefix.size() + suffix.size() ||
        !SameIgnoringCase(name.substr(0, prefix.size()), prefix) ||
        !SameIgnoringCase(name.substr(name.size() - suffix.size()), suffix)) {
        return false;
    }
    std::string_view number =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (char c : number) {
        if ((c < '0' || c > '9') && c != '_') {
            return false;
        }
    }
    return true;
}

} // namespace
