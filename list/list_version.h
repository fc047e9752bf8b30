// The version the caller screen names in its credit line, taken from the
// project version of the build.
#pragma once

#include <string_view>

#ifndef LASTCALLERS_VERSION
#define LASTCALLERS_VERSION "0.0.0"
#endif

constexpr std::string_view ListVersion = LASTCALLERS_VERSION;
