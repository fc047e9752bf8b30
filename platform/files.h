// The files' room: files with DOS contracts (dos_file.h), what a failed
// file service failed at, in words (file_failure.h), text files
// (text_file.h) and output files (output_file.h). The one header of the
// room that the modules above include; it builds on the machine's room.
#pragma once

#include "platform/files/dos_file.h"
#include "platform/files/file_failure.h"
#include "platform/files/output_file.h"
#include "platform/files/text_file.h"
