// The console's room: the text console (console.h) with its keyboard,
// screen image and terminal renderer, the line editor (input_line.h), code
// page 437 (cp437.h), the BBS's log (report_log.h) and the caller's line on
// a serial terminal or a telnet socket (caller_link.h). The one header of
// the room that the modules above include; it builds on the machine's and
// the files' rooms.
#pragma once

#include "platform/console/caller_link.h"
#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/console/input_line.h"
#include "platform/console/report_log.h"
