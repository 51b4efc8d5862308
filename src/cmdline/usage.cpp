/*
 * Renders the help of a command as lines: synopsis, description, options, then subcommands.
 * CommandSpec::usage passes one vector through these steps, and each appends to it. The synopsis
 * and the option list both start from sortedOptions, which leaves out options without names, so
 * the helpers after it can read the first and last name unchecked. Options and subcommands share
 * the two-column layout of describe, and line breaking is left to Wrapper.
 */
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "cmdline/command_spec.h"
#include "cmdline/option_names.h"
#include "cmdline/text_wrapper.h"

namespace cmdline {
namespace {

// Option names take columns 0..26; a description starts at column 28, continued 2 further in.
constexpr size_t kDescriptionColumn = 28;
// Added to the description column, so the further lines of an option's description start at column
// 30.
constexpr size_t kContinuationIndent = 2;
// The synopsis continues under its first option, but never further right than this.
constexpr size_t kMaxSynopsisIndent = 40;

// The pieces of `text` between its line ends; each is wrapped on its own.
std::vector<std::string_view> paragraphs(std::string_view text) {
    // There is always at least one piece, and empty ones are kept: "a\n\nb" gives "a", "" and "b".
    std::vector<std::string_view> result;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1) {
        result.push_back(text.substr(start, at - start));
    }
    result.push_back(text.substr(start));
    return result;
}

// Sorting goes by the long name without dashes or case, so an option {"-V", "--version"} is filed
// under "version".
std::string sortKey(const OptionSpec& option) {
    std::string_view name = longName(option);
    while (name.starts_with("-")) name.remove_prefix(1);
    return base::asciiLowered(name);
}

std::vector<const OptionSpec*> sortedOptions(const CommandSpec& command) {
    // Holds pointers to the command's options, not copies; synopsisWords later recognises
    // clustered flags by comparing these pointers.
    std::vector<const OptionSpec*> options;
    for (const auto& option : command.options()) {
        if (!option.names.empty()) options.push_back(&option);
    }
    std::stable_sort(options.begin(), options.end(), [](const OptionSpec* a, const OptionSpec* b) {
        return sortKey(*a) < sortKey(*b);
    });
    return options;
}

// "--[no-]wait" for a negatable long name, the name itself otherwise.
std::string displayName(const OptionSpec& option, const std::string& name) {
    // Only names with two dashes change, so a short name of a negatable flag is shown as it is.
    if (option.negatable && option.arity == OptionSpec::Arity::Flag && name.starts_with("--")) {
        return "--[no-]" + name.substr(2);
    }
    return name;
}

std::string shortestName(const OptionSpec& option) {
    const std::string* best = &option.names.front();
    for (const auto& name : option.names) {
        // The strict comparison keeps the first declared of equally short names.
        if (name.size() < best->size()) best = &name;
    }
    return displayName(option, *best);
}

// Optional flags with a one-letter name, which the synopsis clusters as in "[-hV]".
std::vector<const OptionSpec*> clusteredFlags(const std::vector<const OptionSpec*>& options) {
    std::vector<const OptionSpec*> clustered;
    for (const OptionSpec* option : options) {
        // A required flag must appear without brackets and a negatable one with its "[no-]", which
        // a cluster cannot show. The short name has to be the first one declared, since the
        // cluster letter is read from there.
        if (option->arity == OptionSpec::Arity::Flag && !option->required && !option->negatable &&
            isShortName(option->names.front())) {
            clustered.push_back(option);
        }
    }
    std::stable_sort(
        clustered.begin(), clustered.end(), [](const OptionSpec* a, const OptionSpec* b) {
            // Ignoring case puts "-h" before "-V", where plain byte order would put the capital
            // first.
            return base::asciiLowered(a->names.front()) < base::asciiLowered(b->names.front());
        });
    return clustered;
}

// "[--data=<data>]", "--url=<url>", "[--tag=<tag>]..." or "(--tag=<tag>)...".
std::string synopsisWord(const OptionSpec& option) {
    std::string text = shortestName(option);
    if (option.arity != OptionSpec::Arity::Flag) text += "=" + option.paramLabel;
    if (option.arity == OptionSpec::Arity::Repeatable) {
        return (option.required ? "(" + text + ")" : "[" + text + "]") + "...";
    }
    return option.required ? text : "[" + text + "]";
}

std::vector<std::string> synopsisWords(const CommandSpec& command) {
    std::vector<std::string> words;
    auto options = sortedOptions(command);
    auto clustered = clusteredFlags(options);
    if (!clustered.empty()) {
        std::string cluster = "[-";
        // isShortName held for this name, so index 1 is its single character after the dash.
        for (const OptionSpec* option : clustered) cluster += option->names.front()[1];
        words.push_back(cluster + "]");
    }
    auto isClustered = [&](const OptionSpec* option) {
        return std::find(clustered.begin(), clustered.end(), option) != clustered.end();
    };
    // Flags first, then single values, then repeatable ones.
    for (auto arity :
         {OptionSpec::Arity::Flag, OptionSpec::Arity::Single, OptionSpec::Arity::Repeatable}) {
        for (const OptionSpec* option : options) {
            // Without the second test a clustered flag would appear again as a word of its own.
            if (option->arity == arity && !isClustered(option)) {
                words.push_back(synopsisWord(*option));
            }
        }
    }
    if (!command.subcommands().empty()) words.push_back("[COMMAND]");
    return words;
}

std::string withDefault(const OptionSpec& option) {
    static constexpr std::string_view kPlaceholder = "${DEFAULT-VALUE}";
    std::string text = option.description;
    // An absent default reads "none", while one set to an empty string replaces the placeholder
    // with nothing.
    const std::string shown = option.defaultValue ? *option.defaultValue : "none";
    // The search goes on behind the inserted text, so a default that itself contains the
    // placeholder cannot make the loop endless.
    for (size_t at = text.find(kPlaceholder); at != std::string::npos;
         at = text.find(kPlaceholder, at + shown.size())) {
        text.replace(at, kPlaceholder.size(), shown);
    }
    return text;
}

// A name column with its description beside it, or below it when the name is too wide.
void describe(std::vector<std::string>& lines, std::string names, size_t column,
              std::string_view description) {
    // The 1 keeps a blank before the description: with column 28, names of up to 27 columns share
    // the line and wider ones get a line to themselves.
    if (columns(names) + 1 > column) {
        lines.push_back(std::move(names));
        names.clear();
    }
    // resize counts bytes but column counts code points, so only the missing columns are added to
    // the byte size. Names cleared above become a full blank column.
    names.resize(names.size() + column - columns(names), ' ');
    // The padding already separates the first word, hence hasWord is false.
    Wrapper wrapper(lines, std::move(names), false, column + kContinuationIndent);
    auto pieces = paragraphs(description);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Breaks even when the piece before was empty, so a blank line inside a description
        // survives here.
        if (i > 0) wrapper.newLine();
        wrapper.words(pieces[i]);
    }
    wrapper.finish();
}

void optionLines(std::vector<std::string>& lines, const OptionSpec& option) {
    std::string names = "  ";
    size_t first = 0;
    // A leading short name takes four columns with its comma and blank, and the same width is left
    // free otherwise, so long names line up at column 6.
    if (isShortName(option.names.front())) {
        names += option.names.front();
        first = 1;
        if (option.names.size() > 1) names += ", ";
    } else {
        names += "    ";
    }
    for (size_t i = first; i < option.names.size(); ++i) {
        // The comma after a leading short name is already written, so the first name of this loop
        // gets none.
        if (i > first) names += ", ";
        names += displayName(option, option.names[i]);
    }
    // The label follows the last name only, as in "-d, --data=<data>".
    if (option.arity != OptionSpec::Arity::Flag) names += "=" + option.paramLabel;
    describe(lines, std::move(names), kDescriptionColumn, withDefault(option));
}

// "Usage: torvek snapshot [-hV] …", continued under the first option.
void synopsisLines(std::vector<std::string>& lines, const CommandSpec& command) {
    std::string qualified = command.qualifiedName();
    // "Usage: torvek snapshot " is 23 columns wide, so its further lines start at column 23.
    size_t indent = std::min(columns("Usage: " + qualified + " "), kMaxSynopsisIndent);
    Wrapper synopsis(lines, "Usage:", true, indent);
    synopsis.words(qualified);
    // Each piece goes in whole through word(), so a blank inside a label is not taken as a place
    // to break.
    for (const auto& word : synopsisWords(command)) synopsis.word(word);
    synopsis.finish();
}

void descriptionLines(std::vector<std::string>& lines, std::string_view description) {
    if (description.empty()) return;
    for (auto paragraph : paragraphs(description)) {
        // Each paragraph has its own wrapper, whose finish() drops an empty line; blank lines in a
        // command's description therefore vanish, unlike in describe.
        Wrapper wrapper(lines, "", false, 0);
        wrapper.words(paragraph);
        wrapper.finish();
    }
}

void commandLines(std::vector<std::string>& lines, const CommandSpec& command) {
    const auto& subcommands = command.subcommands();
    if (subcommands.empty()) return;
    lines.push_back("Commands:");
    size_t widest = 0;
    for (const auto& sub : subcommands) widest = std::max(widest, columns(sub->name()));
    // Two columns of indent and two of gap: a widest name of 8 puts the descriptions at column 12.
    // The cap keeps one very long name from pushing them all to the right.
    size_t column = std::min(2 + widest + 2, kDescriptionColumn);
    for (const auto& sub : subcommands) {
        describe(lines, "  " + sub->name(), column, sub->description());
    }
}

}  // namespace

std::vector<std::string> CommandSpec::usage() const {
    std::vector<std::string> lines;
    synopsisLines(lines, *this);
    descriptionLines(lines, description_);
    for (const OptionSpec* option : sortedOptions(*this)) optionLines(lines, *option);
    commandLines(lines, *this);
    return lines;
}

}  // namespace cmdline
