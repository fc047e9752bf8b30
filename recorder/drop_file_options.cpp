/*
 * Recognises a drop-file command line and turns it into DropFileOptions, stopping at the first
 * mistake. The parser offers an argument to the option readers in turn; a reader returns true once
 * the argument is its own, even a faulty one, and then leaves the reason in mistake. An empty
 * mistake therefore stands for success, and only then are the options complete.
 */
#include "recorder/drop_file_options.h"

#include <string_view>

namespace {

constexpr std::string_view DropFileOption = "--dropfile";

// The value of --name VALUE or --name=VALUE at arguments[index]; false when
// the argument is not that option. A missing or empty value, or the option
// given twice, is a mistake.
bool TakeValue(std::string_view name, const std::vector<std::string>& arguments, size_t& index,
               std::string& value, bool& seen, std::string& mistake) {
    std::string_view argument = arguments[index];
    if (argument == name) {
        if (index + 1 >= arguments.size()) {
            mistake = std::string(name) + " needs a value";
            return true;
        }
        // Moves the parser's index onto the value, so that the loop's own step goes past it. The
        // value is taken whatever it looks like: "--list --handle" names a list file "--handle".
        value = arguments[++index];
    } else if (argument.size() > name.size() && argument.starts_with(name) &&
               argument[name.size()] == '=') {
        value = std::string(argument.substr(name.size() + 1));
    } else {
        return false;
    }
    if (seen) {
        mistake = std::string(name) + " is given twice";
    } else if (value.empty()) {
        mistake = std::string(name) + " needs a value";
    }
    seen = true;
    return true;
}

bool TakeNameChoice(std::string_view argument, DropFileOptions& options, std::string& mistake) {
    DropFileName choice;
    if (argument == "--handle") {
        choice = DropFileName::Handle;
    } else if (argument == "--real-name") {
        choice = DropFileName::RealName;
    } else {
        return false;
    }
    // Any earlier choice counts, so "--handle --handle" is refused as well.
    if (options.Name != DropFileName::Default) {
        mistake = "one of --handle and --real-name only";
    }
    options.Name = choice;
    return true;
}

} // namespace

bool NamesDropFile(const std::vector<std::string>& arguments) {
    for (std::string_view argument : arguments) {
        // The size test must come before the character is read; "--dropfiles" fails on the "=".
        if (argument == DropFileOption ||
            (argument.starts_with(DropFileOption) && argument.size() > DropFileOption.size() &&
             argument[DropFileOption.size()] == '=')) {
            return true;
        }
    }
    return false;
}

bool ParseDropFileOptions(const std::vector<std::string>& arguments, DropFileOptions& options,
                          std::string& mistake) {
    options = DropFileOptions{};
    mistake.clear();
    bool dropFileSeen = false;
    bool exemptSeen = false;
    bool listSeen = false;
    std::string exempt;
    for (size_t index = 0; index < arguments.size() && mistake.empty(); ++index) {
        if (TakeValue(DropFileOption, arguments, index, options.DropFile, dropFileSeen, mistake) ||
            TakeValue("--exempt", arguments, index, exempt, exemptSeen, mistake) ||
            TakeValue("--list", arguments, index, options.ListFile, listSeen, mistake) ||
            TakeNameChoice(arguments[index], options, mistake)) {
            continue;
        }
        mistake = "\"" + arguments[index] + "\" is not an option of the drop-file mode";
    }
    // Still possible after NamesDropFile said yes: in "--list --dropfile" the second word is taken
    // as the list file, so dropFileSeen stays false.
    if (mistake.empty() && !dropFileSeen) {
        mistake = "--dropfile needs a value";
    }
    if (mistake.empty() && exemptSeen) {
        options.ExemptGiven = true;
        if (!ParseSecurityLevel(exempt, options.ExemptLevel)) {
            mistake = "--exempt " + exempt + ": the level is a whole number from 0 to 2147483647";
        }
    }
    return mistake.empty();
}
