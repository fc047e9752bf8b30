#include "platform/files/host_files.h"
#include "platform/machine/sharing_policy.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Each name of the path in turn, separators of either kind and any number
// of them between names.
template <typename Visit> void ForEachComponent(std::string_view path, Visit visit) {
    size_t start = 0;
    while (start < path.size()) {
        while (start < path.size() && IsSeparator(path[start])) {
            ++start;
        }
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) {
            ++end;
        }
        if (end > start) {
            visit(path.substr(start, end - start));
        }
        start = end;
    }
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> components;
    components.reserve(8); // one allocation for the usual depth
    ForEachComponent(path, [&](std::string_view name) { components.push_back(name); });
    return components;
}

std::string Join(const std::string& directory, std::string_view name) {
    if (directory.empty()) {
        return std::string(name);
    }
    std::string joined = directory;
    if (joined.back() != '/') {
        joined += '/';
    }
    joined += name;
    return joined;
}

// Names this process found as written, so that each is looked up once
// however often it is translated: a name stays known until this process
// erases or renames it. Whether it was a link is kept for the link rule.
struct KnownName {
    std::string HostPath;
    bool IsLink = false;
};

constexpr size_t KnownNamesMax = 16;

// A look at a path kept for the next service that asks about the same
// path, in the service that took it or the one just after.
struct KeptLook {
    bool Valid = false;
    std::string Path;
    struct stat Look = {};
    int64_t AtNs = 0;
    unsigned Call = 0; // the file service that took it
};

// A translation that a known name answered: the same path gives the same
// host path for as long as every name known then stays known.
struct KnownTranslation {
    std::string DosPath;
    std::string HostPath;
};

constexpr size_t KnownTranslationsMax = 4;

struct NameLookupState {
    std::vector<KnownName> Known;
    // Dropped whenever a known name is (erased, renamed, or pushed out of
    // Known): a path asked for again is answered without a new walk.
    std::array<KnownTranslation, KnownTranslationsMax> Translations;
    size_t TranslationsHeld = 0;
    size_t NextTranslation = 0; // the one to replace when all are held
    unsigned CallsStarted = 0;  // the file services started so far
    // The latest look (lstat) a translation took, for the service that
    // translates the same path next: no second look just after the first.
    KeptLook Fresh;
    // What find first has just seen of the file a name leads to (stat), for
    // the service that opens that name next.
    KeptLook Found;
};

// A look counts as fresh this long at most: the services that take it
// follow the translation at once; anything that waited in between looks
// again.
constexpr int64_t FreshLookNs = 10'000'000;

int64_t MonotonicNs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

NameLookupState Lookup;

void Keep(KeptLook& kept, const std::string& path, const struct stat& info) {
    kept = {true, path, info, MonotonicNs(), Lookup.CallsStarted};
}

// The kept look, once: a later service looks itself.
bool TakeKept(KeptLook& kept, const std::string& path, struct stat& info) {
    bool fresh = kept.Valid && kept.Path == path && Lookup.CallsStarted - kept.Call <= 1 &&
                 MonotonicNs() - kept.AtNs < FreshLookNs;
    kept.Valid = false;
    if (fresh) {
        info = kept.Look;
    }
    return fresh;
}

const KnownName* FindKnown(const std::string& path) {
    for (const KnownName& known : Lookup.Known) {
        if (known.HostPath == path) {
            return &known;
        }
    }
    return nullptr;
}

void Remember(const std::string& path, bool isLink) {
    if (Lookup.Known.capacity() == 0) {
        Lookup.Known.reserve(KnownNamesMax); // once: no copies as the list grows
    }
    if (Lookup.Known.size() == KnownNamesMax) {
        Lookup.Known.erase(Lookup.Known.begin());
        Lookup.TranslationsHeld = 0;
    }
    Lookup.Known.push_back({path, isLink});
}

// A directory that holds a name found as written (or made here) was
// reached as written on the way to it.
bool HoldsKnownName(const std::string& directory) {
    if (directory.empty()) {
        return false;
    }
    bool endsInSlash = directory.back() == '/';
    for (const KnownName& known : Lookup.Known) {
        if (known.HostPath.size() > directory.size() && known.HostPath.starts_with(directory) &&
            (endsInSlash || known.HostPath[directory.size()] == '/')) {
            return true;
        }
    }
    return false;
}

bool Exists(const std::string& path) {
    if (FindKnown(path) != nullptr || HoldsKnownName(path)) {
        return true;
    }
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return false;
    }
    Remember(path, S_ISLNK(info.st_mode));
    Keep(Lookup.Fresh, path, info);
    return true;
}

// The entry of directory whose name equals name but for case; when several
// do, the first in byte order, so that the choice never depends on the
// order in which the directory lists them. Empty when there is none.
std::string FindIgnoringCase(const std::string& directory, std::string_view name) {
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        return {};
    }
    std::string best;
    while (const dirent* entry = readdir(listing)) {
        std::string_view candidate = entry->d_name;
        if (SameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) {
            best = candidate;
        }
    }
    closedir(listing);
    return best;
}

void AppendName(std::string& host, std::string_view name) {
    if (!host.empty() && host.back() != '/') {
        host += '/';
    }
    host += name;
}

// The path with every component as written.
std::string JoinAsWritten(const std::string& root, const std::vector<std::string_view>& components,
                          size_t count) {
    // Joined in place, as Join would one by one, without a copy per name.
    std::string host = root;
    for (size_t i = 0; i < count; ++i) {
        AppendName(host, components[i]);
    }
    return host;
}

// The path with every component as written, as JoinAsWritten makes it of
// all of them, in one pass over the path: no list of its names.
std::string AllAsWritten(const std::string& root, std::string_view path) {
    // One '/' before each name (none where the host path is empty or ends
    // in one already): at most one more byte than root and path together,
    // written in place, each name copied whole.
    std::string host(root.size() + path.size() + 1, '\0');
    size_t length = root.copy(host.data(), root.size());
    ForEachComponent(path, [&](std::string_view name) {
        if (length > 0 && host[length - 1] != '/') {
            host[length++] = '/';
        }
        length += name.copy(host.data() + length, name.size());
    });
    host.resize(length);
    return host;
}

bool HasName(std::string_view path) {
    return path.find_first_not_of("\\/") != std::string_view::npos;
}

// Component by component: each one that does not exist as written is
// looked up without regard to case in the directory found so far.
std::string WalkIgnoringCase(std::string host, const std::vector<std::string_view>& components) {
    bool lookingUp = true; // false once a component is missing: nothing below it exists
    for (std::string_view component : components) {
        std::string exact = Join(host, component);
        if (!lookingUp || component == "." || component == ".." || Exists(exact)) {
            host = exact;
            continue;
        }
        std::string found = FindIgnoringCase(host, component);
        if (found.empty()) {
            lookingUp = false;
            host = exact;
        } else {
            host = Join(host, found);
        }
    }
    return host;
}

bool IsDotName(std::string_view component) {
    return component == "." || component == "..";
}

} // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

namespace {

bool HasDrive(std::string_view dosPath) {
    return dosPath.size() >= 2 && dosPath[1] == ':' &&
           ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
}

std::string_view WithoutDrive(std::string_view dosPath) {
    return HasDrive(dosPath) ? dosPath.substr(2) : dosPath;
}

std::string RootOf(std::string_view pathWithoutDrive) {
    return !pathWithoutDrive.empty() && IsSeparator(pathWithoutDrive[0]) ? "/" : "";
}

} // namespace

std::string PathAsWritten(std::string_view dosPath) {
    bool hasDrive = HasDrive(dosPath);
    dosPath = WithoutDrive(dosPath);
    std::string host = AllAsWritten(RootOf(dosPath), dosPath);
    if (host.empty() && hasDrive) {
        host.assign(1, '.');
    }
    return host;
}

namespace {

const std::string* FindTranslation(std::string_view dosPath) {
    for (size_t i = 0; i < Lookup.TranslationsHeld; ++i) {
        if (Lookup.Translations[i].DosPath == dosPath) {
            return &Lookup.Translations[i].HostPath;
        }
    }
    return nullptr;
}

void KeepTranslation(std::string_view dosPath, const std::string& hostPath) {
    size_t slot = Lookup.TranslationsHeld;
    if (slot == KnownTranslationsMax) {
        slot = Lookup.NextTranslation;
        Lookup.NextTranslation = (slot + 1) % KnownTranslationsMax;
    } else {
        ++Lookup.TranslationsHeld;
    }
    Lookup.Translations[slot].DosPath.assign(dosPath);
    Lookup.Translations[slot].HostPath = hostPath;
}

} // namespace

std::string TranslateDosPath(std::string_view dosPath) {
    if (const std::string* known = FindTranslation(dosPath)) {
        return *known;
    }
    std::string_view original = dosPath;
    bool hasDrive = HasDrive(dosPath);
    dosPath = WithoutDrive(dosPath);
    std::string root = RootOf(dosPath);
    // A path that exists as written resolves through every prefix as
    // written, so the walk would keep each name: one lookup answers it.
    // Likewise for a new file in an existing directory, where only the last
    // name can differ in case.
    std::string host = AllAsWritten(root, dosPath);
    bool hasName = HasName(dosPath);
    if (hasName && Exists(host)) {
        KeepTranslation(original, host);
    } else if (hasName) {
        std::vector<std::string_view> components = SplitComponents(dosPath);
        size_t last = components.size() - 1;
        std::string parent = JoinAsWritten(root, components, last);
        if (!IsDotName(components[last]) && (last == 0 || Exists(parent))) {
            std::string found = FindIgnoringCase(parent, components[last]);
            host = found.empty() ? host : Join(parent, found);
        } else {
            host = WalkIgnoringCase(root, components);
        }
    }
    if (host.empty() && hasDrive) {
        host.assign(1, '.'); // "C:" alone: the current directory
    }
    return host;
}

std::string TranslateNewName(std::string_view dosPath) {
    auto [directory, name] = SplitDosPath(dosPath);
    bool hasDrive = directory.empty() && name.size() >= 2 && name[1] == ':';
    if (name.empty() || IsDotName(name) || hasDrive) {
        return TranslateDosPath(dosPath);
    }
    if (directory.empty()) {
        return std::string(name);
    }
    return Join(TranslateDosPath(directory), name);
}

void CountFileCall() {
    ++Lookup.CallsStarted;
}

bool TakeFreshLook(const std::string& hostPath, struct stat& info) {
    return TakeKept(Lookup.Fresh, hostPath, info);
}

void NoteFoundFile(const std::string& hostPath, const struct stat& info) {
    Keep(Lookup.Found, hostPath, info);
}

bool TakeFoundFile(const std::string& hostPath, struct stat& info) {
    return TakeKept(Lookup.Found, hostPath, info);
}

void CarryFreshLook() {
    if (Lookup.Fresh.Valid && Lookup.CallsStarted - Lookup.Fresh.Call == 1) {
        Lookup.Fresh.Call = Lookup.CallsStarted;
    }
}

bool KnownAsNoLink(const std::string& hostPath) {
    const KnownName* known = FindKnown(hostPath);
    return known != nullptr && !known->IsLink;
}

void NoteNewName(const std::string& hostPath) {
    if (FindKnown(hostPath) == nullptr) {
        Remember(hostPath, false);
    }
}

void ForgetName(const std::string& hostPath) {
    // A look at a name this process erases or renames serves no one.
    for (KeptLook* kept : {&Lookup.Fresh, &Lookup.Found}) {
        if (kept->Path == hostPath) {
            kept->Valid = false;
        }
    }
    std::erase_if(Lookup.Known, [&](const KnownName& known) { return known.HostPath == hostPath; });
    Lookup.TranslationsHeld = 0;
}

std::string HostPath(std::string_view dosPath) {
    return TranslateDosPath(dosPath);
}

int OpenNamedFile(std::string_view dosPath, int flags, bool retryStale, std::string& hostPath) {
    hostPath = PathAsWritten(dosPath);
    bool translated = false;
    for (;;) {
        int descriptor;
        int staleAnswers = 0;
        do {
            PathAt at = InScannedDirectory(hostPath);
            descriptor = openat(at.Directory, at.Name, flags, 0666);
        } while (descriptor == -1 && (errno == EINTR || (retryStale && errno == ESTALE &&
                                                         ++staleAnswers < StaleOpenAttempts)));
        if (descriptor != -1 && !translated && (flags & O_NOFOLLOW) != 0 &&
            FindKnown(hostPath) == nullptr) {
            Remember(hostPath, false); // found as written, and no link
        }
        if (descriptor != -1 || translated || (errno != ENOENT && errno != ENOTDIR)) {
            return descriptor;
        }
        int error = errno;
        translated = true;
        std::string found = TranslateDosPath(dosPath);
        if (found == hostPath) {
            errno = error;
            return -1;
        }
        hostPath = found;
    }
}

DosPathParts SplitDosPath(std::string_view dosPath) {
    size_t nameStart = dosPath.find_last_of("\\/") + 1; // 0 without a separator
    return {dosPath.substr(0, nameStart), dosPath.substr(nameStart)};
}
