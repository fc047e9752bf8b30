#include "platform/files/link_rule.h"

#include <cerrno>
#include <climits>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

struct LinkRuleState {
    bool UserKnown = false;
    uid_t User = 0;
};

LinkRuleState LinkRule;

} // namespace

uid_t ThisUser() {
    if (!LinkRule.UserKnown) {
        // The system hands the effective user at start among the auxiliary
        // values; the programs never change it, so it is still the one.
        errno = 0;
        unsigned long user = getauxval(AT_EUID);
        LinkRule.User = errno == 0 ? uid_t(user) : geteuid();
        LinkRule.UserKnown = true;
    }
    return LinkRule.User;
}

std::string DirectoryOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string NameOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool MayFollowLink(const std::string& link, const struct stat& linkInfo) {
    if (linkInfo.st_uid == ThisUser()) {
        return true;
    }
    struct stat directory;
    if (stat(DirectoryOf(link).c_str(), &directory) != 0 || directory.st_uid != linkInfo.st_uid) {
        return false;
    }
    if (linkInfo.st_uid == 0) {
        return true; // the superuser may write any file anyway
    }
    // stat() follows the whole chain: the file at its end, which must exist.
    struct stat target;
    return stat(link.c_str(), &target) == 0 && target.st_uid == linkInfo.st_uid;
}

int ReadLinkTarget(const std::string& link, std::string& target) {
    char buffer[PATH_MAX];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    if (length < 0) {
        return errno;
    }
    if (length == 0 || size_t(length) == sizeof buffer) {
        return ENAMETOOLONG;
    }
    target.assign(buffer, size_t(length));
    if (target.front() != '/') {
        target = DirectoryOf(link) + "/" + target;
    }
    return 0;
}

LinkChain FollowLinkChain(std::string& hostPath, bool (*fits)(const std::string& target)) {
    LinkChain chain;
    for (;; ++chain.Followed) {
        struct stat info;
        if (lstat(hostPath.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                chain.End = LinkChainEnd::LookFailed;
                chain.Error = errno;
            }
            return chain;
        }
        if (!S_ISLNK(info.st_mode)) {
            return chain;
        }
        if (chain.Followed == MaxLinkHops) {
            chain.End = LinkChainEnd::TooMany;
            return chain;
        }
        if (!MayFollowLink(hostPath, info)) {
            chain.End = LinkChainEnd::Refused;
            return chain;
        }
        std::string next;
        if (int error = ReadLinkTarget(hostPath, next); error != 0) {
            chain.End = LinkChainEnd::Unreadable;
            chain.Error = error;
            return chain;
        }
        if (fits != nullptr && !fits(next)) {
            chain.End = LinkChainEnd::Unfit;
            return chain;
        }
        hostPath = next;
    }
}
