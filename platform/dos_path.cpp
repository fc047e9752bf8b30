#include "platform/host_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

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

std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> components;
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
            components.push_back(path.substr(start, end - start));
        }
        start = end;
    }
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

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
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

} // namespace

std::string TranslateDosPath(std::string_view dosPath) {
    bool hasDrive =
        dosPath.size() >= 2 && dosPath[1] == ':' &&
        ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
    if (hasDrive) {
        dosPath.remove_prefix(2);
    }
    bool absolute = !dosPath.empty() && IsSeparator(dosPath[0]);
    std::string host = absolute ? "/" : "";
    bool lookingUp = true; // false once a component is missing: nothing below it exists
    for (std::string_view component : SplitComponents(dosPath)) {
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
    if (host.empty() && hasDrive) {
        host.assign(1, '.'); // "C:" alone: the current directory
    }
    return host;
}

std::string HostPath(std::string_view dosPath) {
    return TranslateDosPath(dosPath);
}
