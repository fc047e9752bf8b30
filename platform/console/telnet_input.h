// What a caller's telnet client sends, reduced to the bytes the caller
// typed: telnet commands, option negotiations and subnegotiations are
// dropped, IAC IAC is the byte FFh, and the line end a client sends for
// Enter (CR NUL or CR LF) is the one CR a terminal gives for it. The
// caller's interrupt, IAC IP (Interrupt Process), IAC BRK (the client's
// Break key, the PC's Ctrl-Break) or a Ctrl-C among the data, is no key: it
// is the break that Ctrl-C is on a terminal.
//
// Nothing is answered. The BBS negotiated the session (echo, character at a
// time, binary) before it started the door, and the client's requests that
// still come are its side of that negotiation: an answer from the door
// could only contradict what the BBS agreed, and a client that asked gets
// on without one (a request left unanswered changes no option).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TelnetStage : uint8_t {
    Data,
    Command,               // after IAC
    Option,                // after IAC WILL, WONT, DO or DONT: the option byte
    Subnegotiation,        // after IAC SB, up to IAC SE
    SubnegotiationCommand, // after an IAC inside a subnegotiation
};

struct TelnetInput {
    TelnetStage Stage = TelnetStage::Data;
    bool AfterCarriageReturn = false; // the last data byte was CR
    bool Interrupted = false;         // IAC IP, IAC BRK or Ctrl-C came in the bytes filtered
    size_t SubnegotiationLength = 0;
};

// A subnegotiation longer than this (no client sends one: terminal type,
// window size and environment are far shorter) is given up, so that a
// client that never ends one cannot swallow every key after it.
constexpr size_t LongestSubnegotiation = 4096;

// The state at the start of a connection.
void InitTelnetInput(TelnetInput& input);

// Appends to typed what the caller typed in the count bytes received; a
// command, a negotiation or a line end may be split between calls. True
// when the caller interrupted in them (IAC IP, IAC BRK or Ctrl-C).
bool FilterTelnetInput(TelnetInput& input, const uint8_t* bytes, size_t count, std::string& typed);
