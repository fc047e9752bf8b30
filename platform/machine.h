// The machine's room: what DOS, the BIOS and the multitaskers answer
// (interrupts.h), the clocks (bios_clock.h, host_clock.h) and the calendar
// (dos_calendar.h), ending the program (exit_chain.h) and its exit statuses
// (exit_statuses.h), DOS's error numbers (dos_errors.h) and how long other
// nodes are waited for (sharing_policy.h). The one header of the room that
// the modules above include; the files and the console build on it.
#pragma once

#include "platform/machine/bios_clock.h"
#include "platform/machine/dos_calendar.h"
#include "platform/machine/dos_errors.h"
#include "platform/machine/exit_chain.h"
#include "platform/machine/exit_statuses.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/sharing_policy.h"
