#include "tests/support/test_paths.h"

#include <cstdlib>
#include <filesystem>

std::string BuiltProgram(const std::string& name) {
    for (const char* folder : {"recorder", "viewer", "tools", "tests", "bench"}) {
        std::filesystem::path candidate =
            std::filesystem::path(LASTCALLERS_BINARY_DIR) / folder / name;
        if (std::filesystem::exists(candidate)) {
            return candidate.string();
        }
    }
    return (std::filesystem::path(LASTCALLERS_BINARY_DIR) / name).string();
}

std::string MakeTempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lastcallers-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
