// The file layer's last failure, for the BBS's log. A report on the screen
// keeps DOS's words (an error number, "LOCK Error 33 on file ..."); its
// line on the log adds what failed: the step, the file's full path and the
// system's reason, as "creating /srv/bbs/list/LAST.LCK: Permission denied".
#pragma once

#include "platform/machine/dos_errors.h"

#include <string>
#include <string_view>

// The last failure of a file service, in words, when that failure answered
// error; empty otherwise (the error then came from elsewhere, or a later
// call failed with another answer).
std::string FileFailureText(DosError error);

// The file layer's own reason for refusing a file (a link of another user,
// no regular file, ...), when the last failure answered error and was such
// a refusal; empty otherwise (the system's errno then tells).
std::string FileRefusalReason(DosError error);

// Notes a failure found above the services: answered with error, at step
// (a verb, "naming"), on the file called name, for reason in words.
void NoteFileFailure(DosError error, std::string_view step, std::string_view name,
                     std::string_view reason);

// The whole host path (from the root) that a DOS path names, for a report.
std::string WholeHostPath(std::string_view dosPath);

// Forgets the last failure.
void ForgetFileFailure();

// Sets the last failure aside while a way round it is tried, whose own
// failures would take its place; put back, it is the last one again.
void SetFileFailureAside();
void PutFileFailureBack();
