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

struct TaskerState {
    uint8_t Kind = TaskerNone;
    uint8_t DoubleDosStatus = 0; // under DoubleDOS: its answer to E4h
    // Cleared once the multiplex release (2Fh 1680h) was refused.
    bool TryMultiplexRelease = true;
};

extern TaskerState Tasker;

// Start-up routine of the module: resets its state, finds the environment,
// sets TimerMethod to 0.
void DetectTasker();

// Hands the rest of the time slice back; returns with interrupts enabled.
void GiveTimeSlice();
