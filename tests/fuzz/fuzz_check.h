// What a fuzz target demands of the code under test: a broken demand is a
// finding, reported with its text and ended by abort() so that libFuzzer
// keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}
