// The keyboard side of the console: the terminal's input in raw mode,
// decoded into BIOS keys.
#pragma once

#include <cstdint>

// Takes the input descriptor (-1: no input, every key wait ends at once as
// if Enter were pressed) and puts a terminal into raw mode.
void InitKeyboard(int inputDescriptor);

// The input is a caller's line (a serial terminal or a socket): its end is
// a hang-up; on telnet the bytes pass the telnet input filter first.
void AttachKeyboardLine(bool telnet);

// Gives a terminal its own mode back. Safe to call more than once.
void RestoreKeyboard();

// Drops every key typed so far, decoded or not.
void EmptyKeyboardBuffer();

// Whether a key waits (a noted break counts as one); shows everything
// written so far first.
bool KeyWaiting();

// The next key, waited for: its character code, or 0 and at the next call
// the scan code of an extended key. Acts on a pending break first; gives
// Enter once input has ended.
uint8_t TakeKey();

// Blocks, without using the processor, until a key waits or input has ended.
void WaitForKeyPress();
