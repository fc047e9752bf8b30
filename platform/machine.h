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
