// The keyboard side of the console: the terminal's input in raw mode,
// decoded into BIOS keys (KeyWaiting, TakeKey and WaitForKeyPress are
// declared in console.h).
#pragma once

// Takes the input descriptor (-1: no input, every key wait ends at once as
// if Enter were pressed) and puts a terminal into raw mode.
void InitKeyboard(int inputDescriptor);

// Gives a terminal its own mode back. Safe to call more than once.
void RestoreKeyboard();

// Drops every key typed so far, decoded or not.
void EmptyKeyboardBuffer();
