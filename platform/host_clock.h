// The wall clock that the host machine services read: the real time, unless
// a test puts a clock of its own here to stand at a chosen moment (the
// midnight report needs a day to change).
#pragma once

#include <ctime>

extern timespec (*HostWallClock)();
