// A door's drop file: the caller that a BBS hands to one run of a door, in
// one of the formats the BBS packages write. The kind is told by the file's
// name, without regard to case:
//
//   DOOR.SYS      lines 1 (COM port, COM0: local), 2 (rate), 10 (full name),
//                 11 (calling from), 15 (security level), 20 (GR, NG or 7E),
//                 36 (alias)
//   DOOR32.SYS    lines 1 (comm type: 0 local, 1 serial, 2 telnet), 2 (comm
//                 or socket handle), 3 (rate), 6 (real name), 7 (handle),
//                 8 (security level), 10 (emulation: 0 ASCII, 1 ANSI and up)
//   DORINFO.DEF,  lines 4 (COM port, COM0: local), 5 (rate: its leading
//   DORINFOn.DEF  number), 7 and 8 (first and last name), 9 (city), 10 (0
//                 plain, 1 ANSI), 11 (level)
//
// Lines end with CR LF or LF; Ctrl-Z at the end of the file is no part of
// it. Only the first DropFileReadLimit bytes are read, and only a regular
// file (reached through no other user's link), so that neither a huge file
// nor a device or pipe can hold the program.
#pragma once

#include "platform/machine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t DropFileReadLimit = 16384;

enum class DropFileKind { Unknown, DoorSys, Door32Sys, DorInfo };

// Where the caller's terminal is: standard input and output, or the serial
// terminal or telnet socket whose descriptor DOOR32.SYS gives.
enum class DropFileLink { Console, Serial, Telnet };

// Which of the caller's names is listed: the kind's own default (the full
// name of DOOR.SYS and DORINFO, the handle of DOOR32.SYS), or the handle
// (alias) or the real name. DORINFO holds one name only.
enum class DropFileName { Default, Handle, RealName };

// What the run takes from the file: the whole caller, or only the terminal
// (the connection and the terminal kind).
enum class DropFileUse { Caller, Terminal };

struct DropFileCaller {
    DropFileKind Kind = DropFileKind::Unknown;
    std::string Name;  // as the file holds it (code page 437), blanks around it dropped
    std::string City;  // likewise; always empty for DOOR32.SYS
    int32_t Level = 0; // the security level
    std::string Speed; // the rate's digits, or "Local"
    bool Ansi = false; // an ANSI terminal; else a plain (ASCII) one
    DropFileLink Link = DropFileLink::Console;
    int Descriptor = -1; // the comm handle of a serial or telnet link
};

struct DropFileFault {
    DosError Error = ErrNone; // the file could not be read
    int Line = 0;             // the line at fault, when one is
    std::string Field;        // what that line holds
    std::string Problem;      // what is wrong
};

// The kind that the last component of path names.
DropFileKind DropFileKindOf(std::string_view path);

// Reads the drop file at path (a host or DOS path). False with the fault
// when it cannot be read, is of no known kind or lacks a line the use
// needs, or one of them does not hold what it should.
bool ReadDropFile(std::string_view path, DropFileUse use, DropFileName name, DropFileCaller& caller,
                  DropFileFault& fault);

// The same on the file's bytes (at most DropFileReadLimit of them).
bool ParseDropFile(DropFileKind kind, std::string_view bytes, DropFileUse use, DropFileName name,
                   DropFileCaller& caller, DropFileFault& fault);

// One line telling what is wrong with the drop file at path.
std::string DropFileFaultText(std::string_view path, const DropFileFault& fault);

// A security level: decimal digits, blanks around them allowed, at most
// 2147483647.
bool ParseSecurityLevel(std::string_view text, int32_t& level);
