// Host path pieces and the rule for following symbolic links, shared by the
// list's own names and the export's output file: a link is followed when
// this user made it, or when the owner of its directory made it (the
// kernel's fs.protected_symlinks, applied here in every directory) and
// either is the superuser or owns the existing file it leads to. Another
// user's link could point at any file this process may read or write (the
// superuser's: any file at all); so its owner can never make this program
// write a file the owner could not write.
#pragma once

#include <string>
#include <sys/stat.h>

// The directory part of a host path ("." for a bare name, "/" at the root).
std::string DirectoryOf(const std::string& hostPath);

// The last component of a host path.
std::string NameOf(const std::string& hostPath);

// The effective user of this process, as the system gave it at start: the
// programs never change it.
uid_t ThisUser();

// Whether link, whose lstat is linkInfo, may be followed.
bool MayFollowLink(const std::string& link, const struct stat& linkInfo);

// The path link points at, relative targets taken from the link's
// directory. 0, or the errno of the failure (ENAMETOOLONG for a target
// longer than a path).
int ReadLinkTarget(const std::string& link, std::string& target);

// Why a name is refused when the rule above does not let this user follow
// its link, as the BBS's log and an export's message give it.
constexpr const char* RefusedLinkReason = "a symbolic link of another user";

// The most links one chain may lead through, as the kernel's own lookup
// follows them (ELOOP past them).
constexpr int MaxLinkHops = 40;

// How following a chain of links ended.
enum class LinkChainEnd {
    Reached,    // a name that is no link, or names nothing
    LookFailed, // the lstat of a name failed (Error)
    Refused,    // a link that the rule above does not let this user follow
    Unreadable, // a link's target could not be read (Error)
    Unfit,      // a target that the caller's check refused
    TooMany,    // a chain of more than MaxLinkHops links
};

struct LinkChain {
    LinkChainEnd End = LinkChainEnd::Reached;
    int Error = 0;
    int Followed = 0; // the links followed
};

// Follows the links that hostPath's last component leads through, each as
// the rule allows, and leaves hostPath at the name where it ended. fits,
// when given, must accept each target before it is followed.
LinkChain FollowLinkChain(std::string& hostPath, bool (*fits)(const std::string& target) = nullptr);
