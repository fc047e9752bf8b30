// Which multitasker hosts the program, and giving the rest of a time slice
// back to it while the program waits.
#pragma once

#include <cstdint>

// Environment found by DetectTasker.
constexpr uint8_t TaskerNone = 0;
constexpr uint8_t TaskerDoubleDos = 1;
constexpr uint8_t TaskerDesqview = 2;
constexpr uint8_t TaskerWindowsStandard = 3; // real or standard mode
constexpr uint8_t TaskerWindowsEnhanced = 4;
constexpr uint8_t TaskerOs2 = 5;

extern uint8_t TaskerKind;
extern uint8_t DoubleDosStatus;
extern bool TryMultiplexRelease;

// Start-up routine of the module: finds the environment, sets TimerMethod to 0.
void DetectTasker();

// Hands the rest of the time slice back; returns with interrupts enabled.
void GiveTimeSlice();
