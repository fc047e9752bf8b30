// Where the build puts the programs, and a fresh temporary directory per test.
#pragma once

#include <string>

// Path of a program built by this build tree ("recorder", "viewer", a tool).
std::string BuiltProgram(const std::string& name);

// Creates a new empty directory under the system's temporary directory and
// returns its path; removed by RemoveTree.
std::string MakeTempDirectory();
void RemoveTree(const std::string& path);
