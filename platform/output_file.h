// Finished documents leave the program whole: on standard output, or as a
// named file that is replaced whole or not at all. Paths here are the host's
// own (from a command line), not DOS paths.
#pragma once

#include "platform/dos_errors.h"

#include <string>
#include <string_view>

constexpr unsigned NewOutputFileMode = 0644;

// Writes all of bytes to standard output. ErrShortWrite when the output took
// fewer (a closed pipe, a full disk); reason then tells why in the system's
// words.
DosError WriteStandardOutput(std::string_view bytes, std::string& reason);

// Replaces the file at hostPath with bytes, whole or not at all: they go into
// a new file beside the target (created exclusively, under a name of this
// process's own), reach the disk, and that file is renamed over the target.
// A target that is a symbolic link is written through to the file it names
// when the link rule allows it (link_rule.h: this user's link, or one of the
// directory's owner to a file of that owner's, or the superuser's); any
// other is refused with ErrAccessDenied.
// An existing target keeps its permission bits (and its owner and group as
// far as the process may set them); a new one gets NewOutputFileMode. A
// target that exists but is no regular file is refused (ErrAccessDenied). On
// any failure the target stays as it was and nothing is left beside it;
// reason tells why in the system's words.
DosError ReplaceFileWhole(std::string_view hostPath, std::string_view bytes, std::string& reason);

// Writes line and a line end to standard error.
void WriteErrorLine(std::string_view line);
