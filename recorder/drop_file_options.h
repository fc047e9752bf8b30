// The recorder's drop-file command line:
//   recorder --dropfile FILE [--exempt LEVEL] [--handle | --real-name]
//            [--list LISTFILE]
// Only a command line that names --dropfile is one; every other keeps the
// five positional parameters (a caller may be named "-x").
#pragma once

#include "hostdata/drop_file.h"

#include <cstdint>
#include <string>
#include <vector>

struct DropFileOptions {
    std::string DropFile;
    bool ExemptGiven = false; // without --exempt nobody is exempt
    int32_t ExemptLevel = 0;
    DropFileName Name = DropFileName::Default;
    std::string ListFile; // empty: found through LAST.CFG
};

// The drop-file command line after the program's name.
constexpr const char* DropFileForm =
    "--dropfile FILE [--exempt LEVEL] [--handle | --real-name] [--list LISTFILE]";

// Whether the arguments (without the program's name) are a drop-file line:
// one of them is --dropfile or --dropfile=FILE.
bool NamesDropFile(const std::vector<std::string>& arguments);

// Reads a drop-file line; false with what is wrong when it cannot be
// followed.
bool ParseDropFileOptions(const std::vector<std::string>& arguments, DropFileOptions& options,
                          std::string& mistake);
