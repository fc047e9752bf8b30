// Finished documents leave the program whole: on standard output, or as a
// named file that is replaced whole or not at all. Paths here are the host's
// own (from a command line), not DOS paths.
#pragma once

#include "platform/machine/dos_errors.h"

#include <string>
#include <string_view>

constexpr unsigned NewOutputFileMode = 0644;

// What a write to a terminal that has hung up answers: no error of a file;
// the program ends as after a hang-up signal.
constexpr DosError ErrHungUp = 255;

// Writes all of bytes to standard output. A pipe, terminal or socket that
// takes nothing more never holds the write past a Ctrl-C, hang-up or
// termination: it then gives up at once (the caller acts on the break).
// Else a failure: ErrBrokenPipe when no one reads the pipe or socket any
// more, ErrHungUp for a terminal that has hung up, ErrWriteFault for a
// device's I/O error, ErrShortWrite for a full disk, quota or size limit;
// reason then tells why.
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
// any failure, a break during the write included, the target stays as it
// was and nothing is left beside it; reason tells why in the system's words.
// Temporary files that exports of the same target left beside it when they
// were killed (their process no longer runs) are erased first.
DosError ReplaceFileWhole(std::string_view hostPath, std::string_view bytes, std::string& reason);

// Writes line and a line end to standard error.
void WriteErrorLine(std::string_view line);
