// make_sample_bbs: writes the files of a small host BBS into a directory, for
// the tests, the demo and anyone who wants to try the recorder without a BBS.
//
//   DIR/CONFIG.SL2       the configuration record (6858 bytes)
//   DIR/DATA/USER.SL2    12-byte header and the users with their cities
//   DIR/DATA/NODES.SL2   zero node records 0 to the node count
//   DIR/LAST.CFG         first line: the directory of LAST.DAT (DIR)
//
// Directories inside CONFIG.SL2 are DOS-style prefixes that the programs put
// straight before a file name. They are written as absolute Linux paths that
// end in a backslash ("/tmp/bbs/DATA\"): the programs' DOS names take both
// '\' and '/' as separators. With --relative they are written relative to DIR
// ("DATA\", LAST.CFG "."), so the BBS can be moved, and the programs must then
// be run with DIR as the current directory.
#include "hostdata/config_layout.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int UserHeaderSize = 12;
constexpr int UserNameOffset = 0;
constexpr int CityStateOffset = 86;
constexpr int NodeRecordSize = 128;
constexpr size_t ListDirectoryMax = 40;

const char* const UsageText =
    "Usage: make_sample_bbs DIR [options]\n"
    "       make_sample_bbs --users   (the users, one a line: record, name, city,\n"
    "                                  separated by tabs)\n"
    "Writes a sample host BBS into DIR (created when missing):\n"
    "  DIR/CONFIG.SL2, DIR/DATA/USER.SL2, DIR/DATA/NODES.SL2, DIR/LAST.CFG\n"
    "Options:\n"
    "  --node N          number of this node (default 1)\n"
    "  --nodes N         node count of the BBS (default 2)\n"
    "  --version V       format version of CONFIG.SL2 (default 200)\n"
    "  --user-record N   user record of the current caller (default 1)\n"
    "  --timer M         delay method: 0 BIOS time, 1 DOS time, 2 tick counter\n"
    "                    (default 0)\n"
    "  --city-length N   the current caller's city and state get exactly N\n"
    "                    characters (0-255; default: the city as listed)\n"
    "  --record-size N   user record size in the USER.SL2 header (default 256)\n"
    "  --data-offset N   byte position of user record 1 (default 12)\n"
    "  --node-records N  records written to NODES.SL2 (default: node count + 1)\n"
    "  --config-size N   length of CONFIG.SL2 in bytes (default 6858)\n"
    "  --no-user-file    write no USER.SL2\n"
    "  --no-nodes-file   write no NODES.SL2\n"
    "  --last-cfg DIR    LAST.CFG names DIR as the directory of LAST.DAT\n"
    "  --no-last-cfg     write no LAST.CFG\n"
    "  --relative        store directories relative to DIR (run the programs in DIR)\n"
    "Directories are stored as absolute paths ending in '\\' unless --relative.\n"
    "The users (record: name, city):\n";

struct SampleUser {
    const char* Name;
    const char* CityState;
};

const SampleUser SampleUsers[] = {
    {"SYSOP", "Springfield, IL"},    {"JANE DOE", "Portland, OR"},
    {"JOHN SMITH", "Rochester, NY"}, {"MARIA GARCIA", "San Antonio, TX"},
    {"LEE CHEN", "Vancouver, BC"},   {"OLAF NILSSON", "Minneapolis-Saint Paul, MN"},
};
constexpr int SampleUserCount = int(sizeof SampleUsers / sizeof SampleUsers[0]);

struct Settings {
    fs::path Directory;
    int64_t Node = 1;
    int64_t Nodes = 2;
    int64_t Version = 200;
    int64_t UserRecord = 1;
    int64_t Timer = 0;
    int64_t CityLength = -1; // as listed
    int64_t RecordSize = 256;
    int64_t DataOffset = UserHeaderSize;
    int64_t NodeRecords = -1; // node count + 1
    int64_t ConfigSize = ConfigRecordSize;
    bool UserFile = true;
    bool NodesFile = true;
    bool LastCfg = true;
    bool Relative = false;
    std::string LastCfgDirectory; // empty: DIR
};

// One line per user, fields separated by tabs, for scripts that pick a caller.
void PrintUserTable() {
    for (int user = 0; user < SampleUserCount; ++user) {
        std::printf("%d\t%s\t%s\n", user + 1, SampleUsers[user].Name, SampleUsers[user].CityState);
    }
}

void PrintUsage(FILE* to) {
    std::fputs(UsageText, to);
    for (int user = 0; user < SampleUserCount; ++user) {
        std::fprintf(to, "  %d: %s, %s\n", user + 1, SampleUsers[user].Name,
                     SampleUsers[user].CityState);
    }
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "make_sample_bbs: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "make_sample_bbs: %s\n", message.c_str());
    PrintUsage(stderr);
    std::exit(2);
}

struct NumberOption {
    const char* Name;
    int64_t Settings::*Field;
    int64_t Min;
    int64_t Max;
};

const NumberOption NumberOptions[] = {
    {"--node", &Settings::Node, INT16_MIN, INT16_MAX},
    {"--nodes", &Settings::Nodes, INT16_MIN, INT16_MAX},
    {"--version", &Settings::Version, INT16_MIN, INT16_MAX},
    {"--user-record", &Settings::UserRecord, INT32_MIN, INT32_MAX},
    {"--timer", &Settings::Timer, 0, UINT8_MAX},
    {"--city-length", &Settings::CityLength, 0, UINT8_MAX},
    {"--record-size", &Settings::RecordSize, 0, UINT16_MAX},
    {"--data-offset", &Settings::DataOffset, UserHeaderSize, 1 << 20},
    {"--node-records", &Settings::NodeRecords, 0, INT16_MAX},
    {"--config-size", &Settings::ConfigSize, 0, 1 << 20},
};

struct FlagOption {
    const char* Name;
    bool Settings::*Field;
    bool Value;
};

const FlagOption FlagOptions[] = {
    {"--no-user-file", &Settings::UserFile, false},
    {"--no-nodes-file", &Settings::NodesFile, false},
    {"--no-last-cfg", &Settings::LastCfg, false},
    {"--relative", &Settings::Relative, true},
};

int64_t ParseNumber(const NumberOption& option, std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < option.Min ||
        value > option.Max) {
        UsageError(std::string(option.Name) + " wants a number from " + std::to_string(option.Min) +
                   " to " + std::to_string(option.Max) + ", not \"" + std::string(text) + "\"");
    }
    return value;
}

// Takes one option at args[index]; returns the index of the next one.
size_t ParseOption(Settings& settings, const std::vector<std::string_view>& args, size_t index) {
    std::string_view arg = args[index];
    for (const FlagOption& option : FlagOptions) {
        if (arg == option.Name) {
            settings.*option.Field = option.Value;
            return index + 1;
        }
    }
    bool takesValue = arg == "--last-cfg";
    for (const NumberOption& option : NumberOptions) {
        takesValue = takesValue || arg == option.Name;
    }
    if (!takesValue) {
        UsageError("unknown option \"" + std::string(arg) + "\"");
    }
    if (index + 1 >= args.size()) {
        UsageError(std::string(arg) + " wants a value");
    }
    std::string_view value = args[index + 1];
    if (arg == "--last-cfg") {
        settings.LastCfgDirectory = std::string(value);
        settings.LastCfg = true;
    }
    for (const NumberOption& option : NumberOptions) {
        if (arg == option.Name) {
            settings.*option.Field = ParseNumber(option, value);
        }
    }
    return index + 2;
}

Settings ParseCommandLine(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    Settings settings;
    bool haveDirectory = false;
    for (size_t index = 0; index < args.size();) {
        if (args[index] == "--help" || args[index] == "-h") {
            PrintUsage(stdout);
            std::exit(0);
        }
        if (args[index] == "--users") {
            PrintUserTable();
            std::exit(0);
        }
        if (args[index].starts_with("--")) {
            index = ParseOption(settings, args, index);
            continue;
        }
        if (haveDirectory) {
            UsageError("only one directory, please");
        }
        settings.Directory = fs::path(args[index]);
        haveDirectory = true;
        ++index;
    }
    if (!haveDirectory) {
        UsageError("no directory given");
    }
    return settings;
}

void PutInt16(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

void PutInt32(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
    for (int byte = 0; byte < 4; ++byte) {
        bytes[offset + byte] = uint8_t(value >> (8 * byte));
    }
}

void PutText(std::vector<uint8_t>& bytes, size_t offset, std::string_view text) {
    bytes[offset] = uint8_t(text.size());
    std::memcpy(&bytes[offset + 1], text.data(), text.size());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        Fail("cannot write " + path.string());
    }
}

// A directory as a prefix of file names: absolute, or relative to DIR.
std::string DirectoryPrefix(const Settings& settings, const fs::path& directory) {
    if (settings.Relative) {
        return directory.lexically_relative(settings.Directory).string() + "\\";
    }
    return directory.string() + "\\";
}

std::string Checked(std::string text, size_t max, const char* what) {
    if (text.size() > max) {
        Fail(std::string(what) + " \"" + text + "\" is longer than " + std::to_string(max) +
             " characters; choose a shorter DIR or use --relative");
    }
    return text;
}

void WriteConfig(const Settings& settings, const std::string& dataPrefix) {
    std::vector<uint8_t> record(size_t(std::max<int64_t>(settings.ConfigSize, ConfigRecordSize)));
    PutInt16(record, ConfigNodeNumberOffset, settings.Node);
    PutInt16(record, ConfigNodeCountOffset, settings.Nodes);
    PutInt16(record, ConfigVersionOffset, settings.Version);
    PutText(record, ConfigDataDirectoryOffset, dataPrefix);
    PutInt32(record, ConfigCurrentUserRecordOffset, settings.UserRecord);
    record[ConfigTimerMethodOffset] = uint8_t(settings.Timer);
    record.resize(size_t(settings.ConfigSize));
    WriteBytes(settings.Directory / "CONFIG.SL2", record);
}

std::string CityOf(const Settings& settings, int user) {
    std::string city = SampleUsers[user].CityState;
    if (user + 1 != settings.UserRecord || settings.CityLength < 0) {
        return city;
    }
    // Longer than listed: go on with letters, so every character can be told.
    for (int letter = 0; city.size() < size_t(settings.CityLength); ++letter) {
        city += char('A' + letter % 26);
    }
    return city.substr(0, size_t(settings.CityLength));
}

void WriteUsers(const Settings& settings, const fs::path& dataDirectory) {
    size_t recordSize = size_t(settings.RecordSize);
    // Room for the longest city even when the record is shorter; cut on writing.
    size_t imageSize = std::max<size_t>(recordSize, CityStateOffset + 1 + UINT8_MAX);
    std::vector<uint8_t> file(size_t(settings.DataOffset), 0);
    PutInt16(file, 2, settings.RecordSize);
    PutInt32(file, 4, settings.DataOffset);
    for (int user = 0; user < SampleUserCount; ++user) {
        std::vector<uint8_t> image(imageSize, 0);
        PutText(image, UserNameOffset, SampleUsers[user].Name);
        PutText(image, CityStateOffset, CityOf(settings, user));
        file.insert(file.end(), image.begin(), image.begin() + std::ptrdiff_t(recordSize));
    }
    WriteBytes(dataDirectory / "USER.SL2", file);
}

void WriteNodes(const Settings& settings, const fs::path& dataDirectory) {
    int64_t records =
        settings.NodeRecords >= 0 ? settings.NodeRecords : std::max<int64_t>(settings.Nodes + 1, 0);
    WriteBytes(dataDirectory / "NODES.SL2",
               std::vector<uint8_t>(size_t(records) * NodeRecordSize, 0));
}

std::string ListDirectoryOf(const Settings& settings) {
    std::string directory = settings.LastCfgDirectory;
    if (directory.empty()) {
        directory = settings.Relative ? "." : settings.Directory.string();
    }
    return directory;
}

void WriteLastCfg(const Settings& settings, const std::string& listDirectory) {
    std::string line = listDirectory + "\r\n";
    WriteBytes(settings.Directory / "LAST.CFG", std::vector<uint8_t>(line.begin(), line.end()));
}

} // namespace

int main(int argc, char** argv) {
    Settings settings = ParseCommandLine(argc, argv);
    std::error_code error;
    settings.Directory = fs::absolute(settings.Directory, error).lexically_normal();
    if (!settings.Directory.has_filename()) {
        settings.Directory = settings.Directory.parent_path();
    }
    fs::path dataDirectory = settings.Directory / "DATA";
    // Checked before anything is created or written.
    std::string dataPrefix = Checked(DirectoryPrefix(settings, dataDirectory),
                                     ConfigDataDirectoryMax, "the data directory");
    std::string listDirectory =
        settings.LastCfg
            ? Checked(ListDirectoryOf(settings), ListDirectoryMax, "the directory of LAST.DAT")
            : std::string();
    fs::create_directories(dataDirectory, error);
    if (error) {
        Fail("cannot create " + dataDirectory.string() + ": " + error.message());
    }
    WriteConfig(settings, dataPrefix);
    if (settings.UserFile) {
        WriteUsers(settings, dataDirectory);
    }
    if (settings.NodesFile) {
        WriteNodes(settings, dataDirectory);
    }
    if (settings.LastCfg) {
        WriteLastCfg(settings, listDirectory);
    }
    return 0;
}
