#include "viewer/export_options.h"

#include <optional>
#include <string_view>

namespace {

std::optional<ExportFormat> FormatOption(std::string_view argument) {
    if (argument == "--json") {
        return ExportFormat::Json;
    }
    if (argument == "--html") {
        return ExportFormat::Html;
    }
    if (argument == "--ansi") {
        return ExportFormat::Ansi;
    }
    if (argument == "--text") {
        return ExportFormat::Text;
    }
    return std::nullopt;
}

// Takes the FILE of --name FILE or --name=FILE at arguments[index]; false
// when the argument is not that option.
bool TakeFileOption(std::string_view name, const std::vector<std::string>& arguments, size_t& index,
                    ViewerCommandLine& line, std::string& file, bool& seen) {
    std::string_view argument = arguments[index];
    std::string value;
    if (argument == name) {
        if (index + 1 >= arguments.size()) {
            line.Mistake = std::string(name) + " needs a FILE";
            return true;
        }
        value = arguments[++index];
    } else if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
               argument[name.size()] == '=') {
        value = argument.substr(name.size() + 1);
    } else {
        return false;
    }
    if (seen) {
        line.Mistake = std::string(name) + " is given twice";
    } else if (value.empty()) {
        line.Mistake = std::string(name) + " needs a FILE";
    }
    seen = true;
    file = value;
    return true;
}

} // namespace

ViewerCommandLine ParseViewerCommandLine(const std::vector<std::string>& arguments) {
    ViewerCommandLine line;
    bool formatSeen = false;
    bool outputSeen = false;
    bool listSeen = false;
    for (size_t index = 0; index < arguments.size() && line.Mistake.empty(); ++index) {
        if (std::optional<ExportFormat> format = FormatOption(arguments[index])) {
            if (formatSeen) {
                line.Mistake = "one format only: --json, --html, --ansi or --text";
            }
            formatSeen = true;
            line.Options.Format = *format;
            continue;
        }
        if (TakeFileOption("--output", arguments, index, line, line.Options.OutputFile,
                           outputSeen)) {
            continue;
        }
        TakeFileOption("--list", arguments, index, line, line.Options.ListFile, listSeen);
    }
    if (!line.Mistake.empty()) {
        line.Mode = ViewerMode::Mistake;
    } else if (formatSeen) {
        line.Mode = ViewerMode::Export;
    } else if (outputSeen || listSeen) {
        line.Mode = ViewerMode::Mistake;
        line.Mistake = "--output and --list go with --json, --html, --ansi or --text";
    }
    return line;
}
