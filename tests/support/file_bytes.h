// Files read and written byte for byte by the tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool FileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// A list file of count lines "line 1" to "line <count>", each ended by CR LF.
inline std::string NumberedLines(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    return bytes;
}

// The temporary files of list rewrites in directory (LAST<number>.TMP, and
// LAST.TMP of older builds), links and pipes included.
inline std::vector<std::string> ListTempFiles(const std::string& directory) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        std::string name = entry.path().filename().string();
        if (name.size() >= 8 && name.compare(0, 4, "LAST") == 0 &&
            name.compare(name.size() - 4, 4, ".TMP") == 0) {
            found.push_back(name);
        }
    }
    return found;
}
