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

// The effective user of this process, asked of the system once: the
// programs never change it.
uid_t ThisUser();

// Whether link, whose lstat is linkInfo, may be followed.
bool MayFollowLink(const std::string& link, const struct stat& linkInfo);

// The path link points at, relative targets taken from the link's
// directory. 0, or the errno of the failure (ENAMETOOLONG for a target
// longer than a path).
int ReadLinkTarget(const std::string& link, std::string& target);
