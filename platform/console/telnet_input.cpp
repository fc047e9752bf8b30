#include "platform/console/telnet_input.h"

namespace {

constexpr uint8_t Iac = 0xFF;
constexpr uint8_t Dont = 0xFE;
constexpr uint8_t Will = 0xFB;
constexpr uint8_t Subnegotiate = 0xFA;
constexpr uint8_t InterruptProcess = 0xF4;
constexpr uint8_t Break = 0xF3;
constexpr uint8_t SubnegotiationEnd = 0xF0;
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t Null = 0x00;
constexpr uint8_t CtrlC = 0x03;

void TakeData(TelnetInput& input, uint8_t byte, std::string& typed) {
    bool lineEndTail = input.AfterCarriageReturn && (byte == Null || byte == LineFeed);
    input.AfterCarriageReturn = byte == CarriageReturn;
    if (lineEndTail) {
        input.AfterCarriageReturn = false;
        return;
    }
    if (byte == CtrlC) {
        input.Interrupted = true;
        return;
    }
    typed += char(byte);
}

// The byte after IAC. Interrupt Process and Break (the client's Break key,
// which is Ctrl-Break on the PC) are the caller's break; other
// commands without an option (NOP, data mark, go ahead, a stray SE ...) and
// bytes that are no command are dropped with the IAC.
void TakeCommand(TelnetInput& input, uint8_t byte, std::string& typed) {
    input.Stage = TelnetStage::Data;
    if (byte == Iac) {
        TakeData(input, Iac, typed);
    } else if (byte >= Will && byte <= Dont) {
        input.Stage = TelnetStage::Option;
    } else if (byte == Subnegotiate) {
        input.Stage = TelnetStage::Subnegotiation;
        input.SubnegotiationLength = 0;
    } else if (byte == InterruptProcess || byte == Break) {
        input.Interrupted = true;
    }
}

void TakeSubnegotiationByte(TelnetInput& input) {
    if (++input.SubnegotiationLength > LongestSubnegotiation) {
        input.Stage = TelnetStage::Data;
    }
}

} // namespace

void InitTelnetInput(TelnetInput& input) {
    input = {};
}

bool FilterTelnetInput(TelnetInput& input, const uint8_t* bytes, size_t count, std::string& typed) {
    input.Interrupted = false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        switch (input.Stage) {
        case TelnetStage::Data:
            if (byte == Iac) {
                input.Stage = TelnetStage::Command;
            } else {
                TakeData(input, byte, typed);
            }
            break;
        case TelnetStage::Command:
            TakeCommand(input, byte, typed);
            break;
        case TelnetStage::Option:
            input.Stage = TelnetStage::Data;
            break;
        case TelnetStage::Subnegotiation:
            if (byte == Iac) {
                input.Stage = TelnetStage::SubnegotiationCommand;
            } else {
                TakeSubnegotiationByte(input);
            }
            break;
        case TelnetStage::SubnegotiationCommand:
            if (byte == SubnegotiationEnd) {
                input.Stage = TelnetStage::Data;
            } else if (byte == Iac) {
                input.Stage = TelnetStage::Subnegotiation; // an escaped FFh of its data
                TakeSubnegotiationByte(input);
            } else {
                TakeCommand(input, byte, typed); // a command that broke the subnegotiation off
            }
            break;
        }
    }
    return input.Interrupted;
}
