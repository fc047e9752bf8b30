#include "viewer/export_options.h"

#include <array>
#include <string_view>

namespace {

enum class OptionKind {
    Format, // names the document
    Switch, // sets a flag of the document
    File,   // takes a FILE: --name FILE or --name=FILE
    Alone,  // answered before the line is read, and only as the line's one argument
};

struct OptionRule {
    std::string_view Name;
    OptionKind Kind;
    ExportFormat Format = ExportFormat::Text;
    bool ExportOptions::*Switch = nullptr;
    std::string ExportOptions::*File = nullptr;
};

// Every option the viewer knows. All but the formats and --dropfile go with
// a format; --dropfile goes with --list only.
constexpr OptionRule OptionRules[] = {
    {"--json", OptionKind::Format, ExportFormat::Json},
    {"--html", OptionKind::Format, ExportFormat::Html},
    {"--html-fragment", OptionKind::Format, ExportFormat::HtmlFragment},
    {"--ansi", OptionKind::Format, ExportFormat::Ansi},
    {"--text", OptionKind::Format, ExportFormat::Text},
    {"--screen", OptionKind::Switch, {}, &ExportOptions::WholeScreen},
    {"--output", OptionKind::File, {}, nullptr, &ExportOptions::OutputFile},
    {"--list", OptionKind::File, {}, nullptr, &ExportOptions::ListFile},
    {"--dropfile", OptionKind::File, {}, nullptr, &ExportOptions::DropFile},
    {"--help", OptionKind::Alone},
    {"--version", OptionKind::Alone},
};

constexpr size_t RuleCount = std::size(OptionRules);

// The rule argument names, and for --name=FILE where its FILE starts.
const OptionRule* FindRule(std::string_view argument, size_t& valueStart) {
    for (const OptionRule& rule : OptionRules) {
        if (argument == rule.Name) {
            valueStart = 0;
            return &rule;
        }
        if (rule.Kind == OptionKind::File && argument.size() > rule.Name.size() &&
            argument.starts_with(rule.Name) && argument[rule.Name.size()] == '=') {
            valueStart = rule.Name.size() + 1;
            return &rule;
        }
    }
    return nullptr;
}

// An argument as a message may quote it: on one line, control codes as '?'.
std::string Printable(std::string_view argument) {
    std::string text(argument);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

// Follows the option at arguments[index] (index moves past a FILE taken);
// the mistake, or empty.
std::string TakeOption(const OptionRule& rule, size_t valueStart,
                       const std::vector<std::string>& arguments, size_t& index,
                       ExportOptions& options) {
    std::string name(rule.Name);
    switch (rule.Kind) {
    case OptionKind::Format:
        options.Format = rule.Format;
        return {};
    case OptionKind::Switch:
        options.*rule.Switch = true;
        return {};
    case OptionKind::Alone:
        // Alone, the run time answers it before the screen starts.
        return arguments.size() == 1 ? std::string() : name + " goes alone";
    case OptionKind::File:
        break;
    }
    std::string value;
    if (valueStart > 0) {
        value = arguments[index].substr(valueStart);
    } else if (index + 1 < arguments.size()) {
        value = arguments[++index];
    }
    if (value.empty()) {
        return name + " needs a FILE";
    }
    options.*rule.File = value;
    return {};
}

} // namespace

ViewerCommandLine ParseViewerCommandLine(const std::vector<std::string>& arguments) {
    ViewerCommandLine line;
    // A line naming --dropfile anywhere is a drop-file line, also when a
    // mistake comes before that option.
    for (std::string_view argument : arguments) {
        size_t valueStart = 0;
        const OptionRule* rule = FindRule(argument, valueStart);
        if (rule != nullptr && rule->File == &ExportOptions::DropFile) {
            line.Form = ViewerDropFileForm;
        }
    }
    std::array<bool, RuleCount> seen{};
    bool formatSeen = false;
    bool otherSeen = false;
    for (size_t index = 0; index < arguments.size() && line.Mistake.empty(); ++index) {
        std::string_view argument = arguments[index];
        if (!argument.starts_with("--")) {
            line.Ignored.push_back(Printable(argument)); // the screen's parameters, ignored as ever
            continue;
        }
        size_t valueStart = 0;
        const OptionRule* rule = FindRule(argument, valueStart);
        if (rule == nullptr) {
            line.Mistake = "unknown option " + Printable(argument);
            break;
        }
        bool& ruleSeen = seen[size_t(rule - OptionRules)];
        if (rule->Kind == OptionKind::Format && formatSeen) {
            line.Mistake = "one format only: --json, --html, --html-fragment, --ansi or --text";
        } else if (ruleSeen) {
            line.Mistake = std::string(rule->Name) + " is given twice";
        } else {
            line.Mistake = TakeOption(*rule, valueStart, arguments, index, line.Options);
        }
        ruleSeen = true;
        if (rule->Kind == OptionKind::Format) {
            formatSeen = true;
        } else if (rule->Kind != OptionKind::Alone) {
            otherSeen = true;
        }
    }
    if (line.Mistake.empty() && formatSeen && line.Options.WholeScreen &&
        line.Options.Format == ExportFormat::Json) {
        line.Mistake = "--screen goes with --html, --html-fragment, --ansi or --text";
    }
    bool dropFile = !line.Options.DropFile.empty();
    if (line.Mistake.empty() && dropFile &&
        (formatSeen || line.Options.WholeScreen || !line.Options.OutputFile.empty())) {
        line.Mistake = "--dropfile shows the screen: it goes with --list only";
    }
    if (line.Mistake.empty() && !formatSeen && !dropFile && otherSeen) {
        line.Mistake = "--screen and --output go with --json, --html, --html-fragment, --ansi or "
                       "--text, and --list with one of those or --dropfile";
    }
    if (!line.Mistake.empty()) {
        line.Mode = ViewerMode::Mistake;
    } else if (formatSeen) {
        line.Mode = ViewerMode::Export;
    } else if (dropFile) {
        line.Mode = ViewerMode::DropFile;
    }
    return line;
}
