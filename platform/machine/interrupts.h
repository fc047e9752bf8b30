// Machine services at register level: the software interrupts that DOS, the
// BIOS and the multitaskers answer, and the BIOS tick counter in memory.
//
// Services used: interrupt 21h functions 2Ah get date, 2Bh set date, 2Ch get
// time, 30h version, 2B01h (DESQview check), E4h, EAh, EEh (DoubleDOS);
// 2Fh 1600h, 4680h, 1680h (Windows, multiplex release); 15h 1000h (DESQview
// pause); 28h (DOS idle); 1Ah function 00h (time of day with midnight report);
// the doubleword at 0040h:006Ch (ticks since midnight).
//
// All calls go through the table Machine. The host implementation answers as
// a plain DOS 5.00 with no multitasker, from the real clock; tests put a
// scripted machine with a virtual clock in its place.
#pragma once

#include <cstdint>

// The interrupts, and the functions callers put in AH or AX.
constexpr uint8_t IntBiosServices = 0x15; // AX 1000h: DESQview pause
constexpr uint8_t IntTimeOfDay = 0x1A;    // AH 00h: ticks, midnight report in AL
constexpr uint8_t IntDos = 0x21;
constexpr uint8_t IntDosIdle = 0x28;
constexpr uint8_t IntMultiplex = 0x2F;

constexpr uint16_t DesqviewPause = 0x1000;        // 15h
constexpr uint16_t ReadTimeOfDay = 0x0000;        // 1Ah
constexpr uint8_t DosGetDate = 0x2A;              // 21h
constexpr uint8_t DosSetDate = 0x2B;              // 21h
constexpr uint16_t DesqviewCheck = 0x2B01;        // 21h set date, CX:DX 'DESQ'; refused: none
constexpr uint8_t DosGetTime = 0x2C;              // 21h
constexpr uint8_t DosGetVersion = 0x30;           // 21h
constexpr uint16_t DoubleDosCheck = 0xE400;       // 21h
constexpr uint16_t DoubleDosResume = 0xEA00;      // 21h
constexpr uint16_t DoubleDosRelease = 0xEE01;     // 21h
constexpr uint16_t WindowsEnhancedCheck = 0x1600; // 2Fh
constexpr uint16_t WindowsStandardCheck = 0x4680; // 2Fh
constexpr uint16_t MultiplexRelease = 0x1680;     // 2Fh

// The function byte, in AH, of a function given as AX.
constexpr uint8_t FunctionOf(uint16_t ax) {
    return uint8_t(ax >> 8);
}

// Answers in registers.
constexpr uint16_t HostDosVersion = 0x0005;       // 30h in AX on the host: 5.00, major in AL
constexpr uint8_t DosDateSet = 0x00;              // 2Bh in AL
constexpr uint8_t DosDateRefused = 0xFF;          // 2Bh in AL: not a valid date
constexpr uint8_t Os2DosMajorVersion = 20;        // 30h in AL under OS/2's DOS
constexpr uint8_t WindowsEnhancedNone = 0x00;     // 1600h in AL: not running
constexpr uint8_t WindowsEnhancedNoneAlso = 0x80; // 1600h in AL: not running either
constexpr uint16_t WindowsStandardFound = 0x0000; // 4680h in AX
constexpr uint8_t DoubleDosAbsent = 0x00;         // E4h in AL
constexpr uint8_t DoubleDosSuspended = 2;         // E4h in AL: resumed with EAh
constexpr uint8_t MultiplexReleased = 0x00;       // 1680h in AL

struct Registers {
    uint16_t AX = 0, BX = 0, CX = 0, DX = 0, SI = 0, DI = 0, ES = 0;
    bool Carry = false;

    uint8_t AH() const { return AX >> 8; }
    uint8_t AL() const { return AX & 0xFF; }
    uint8_t CH() const { return CX >> 8; }
    uint8_t CL() const { return CX & 0xFF; }
    uint8_t DH() const { return DX >> 8; }
    uint8_t DL() const { return DX & 0xFF; }
    void SetAH(uint8_t v) { AX = uint16_t((AX & 0x00FF) | (v << 8)); }
    void SetAL(uint8_t v) { AX = uint16_t((AX & 0xFF00) | v); }
    void SetCH(uint8_t v) { CX = uint16_t((CX & 0x00FF) | (v << 8)); }
    void SetCL(uint8_t v) { CX = uint16_t((CX & 0xFF00) | v); }
    void SetDH(uint8_t v) { DX = uint16_t((DX & 0x00FF) | (v << 8)); }
    void SetDL(uint8_t v) { DX = uint16_t((DX & 0xFF00) | v); }
};

struct MachineServices {
    void (*Interrupt)(uint8_t number, Registers& regs);
    uint32_t (*ReadTickCounter)(); // 0040h:006Ch, read as one consistent value
    void (*EnableInterrupts)();
};

extern MachineServices Machine;           // what the program calls
extern const MachineServices HostMachine; // the Linux implementation

// Issues software interrupt `number` with regs through Machine.
inline void Intr(uint8_t number, Registers& regs) {
    Machine.Interrupt(number, regs);
}
