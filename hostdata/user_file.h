// The host BBS's user file USER.SL2, a shared file whose records are read by
// number; closed at every end of the program by an end-of-program handler.
#pragma once

#include "platform/machine.h"
#include "sharedio/shared_file.h"

#include <cstdint>

constexpr int CityStateOffset = 86;

struct UserFileState {
    SharedFile UserFile;
    ExitHandler PreviousExitHandler = nullptr;
};

extern UserFileState UserFileData;

void InitUserFile();
bool OpenUserFile();
void CloseUserFile();

// Reads user record n into the buffer; never more than bufferSize bytes, and
// the part of the buffer that the record does not fill is zeroed.
void ReadUserRecord(uint8_t* buffer, uint16_t bufferSize, int32_t record);
