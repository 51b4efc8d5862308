#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "cmdline/command_spec.h"
#include "cmdline/option_names.h"

namespace cmdline {
namespace {

constexpr size_t kWidth = 80;
// Option names take columns 0..26; a description starts at column 28, continued 2 further in.
constexpr size_t kDescriptionColumn = 28;
constexpr size_t kContinuationIndent = 2;
// The synopsis continues under its first option, but never further right than this.
constexpr size_t kMaxSynopsisIndent = 40;

// Columns are counted in code points: every byte that does not continue a UTF-8 sequence.
size_t columns(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                             [](char c) { return !base::isUtf8Continuation(c); }));
}

// The byte offset just after the first `count` code points.
size_t byteOffset(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        if (!base::isUtf8Continuation(text[i])) {
            if (seen == count) break;
            ++seen;
        }
    }
    return i;
}

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Fills lines of at most kWidth columns with words; a word too long for any line is cut.
class Wrapper {
public:
    // `start` is the beginning of the first line; `hasWord` tells whether it already counts as
    // holding a word (so that the next word needs a blank before it).
    Wrapper(std::vector<std::string>& lines, std::string start, bool hasWord, size_t indent)
        : lines_(lines),
          indent_(indent),
          line_(std::move(start)),
          column_(columns(line_)),
          hasWord_(hasWord) {}

    void word(std::string_view word) {
        size_t width = columns(word);
        if (hasWord_) {
            if (column_ + 1 + width <= kWidth) {
                line_ += ' ';
                line_ += word;
                column_ += 1 + width;
                return;
            }
            newLine();
        }
        while (column_ < kWidth && column_ + width > kWidth) {
            size_t take = kWidth - column_;
            size_t cut = byteOffset(word, take);
            line_ += word.substr(0, cut);
            word.remove_prefix(cut);
            width -= take;
            newLine();
        }
        line_ += word;
        column_ += width;
        hasWord_ = true;
    }

    void words(std::string_view text) {
        for (auto w : splitWords(text)) word(w);
    }

    void finish() {
        trimEnd();
        if (!line_.empty()) lines_.push_back(std::move(line_));
        line_.clear();
    }

    // Ends the current line and goes on with the next.
    void newLine() {
        trimEnd();
        lines_.push_back(std::move(line_));
        line_.assign(indent_, ' ');
        column_ = indent_;
        hasWord_ = false;
    }

private:
    void trimEnd() {
        auto end = line_.find_last_not_of(' ');
        line_.resize(end == std::string::npos ? 0 : end + 1);
    }

    std::vector<std::string>& lines_;
    size_t indent_;
    std::string line_;
    size_t column_;
    bool hasWord_;
};

std::string sortKey(const OptionSpec& option) {
    std::string_view name = longName(option);
    while (name.starts_with("-")) name.remove_prefix(1);
    return base::asciiLowered(name);
}

std::vector<const OptionSpec*> sortedOptions(const CommandSpec& command) {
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
    if (option.negatable && option.arity == OptionSpec::Arity::Flag && name.starts_with("--")) {
        return "--[no-]" + name.substr(2);
    }
    return name;
}

std::string shortestName(const OptionSpec& option) {
    const std::string* best = &option.names.front();
    for (const auto& name : option.names) {
        if (name.size() < best->size()) best = &name;
    }
    return displayName(option, *best);
}

std::vector<std::string> synopsisWords(const CommandSpec& command) {
    std::vector<std::string> words;
    auto options = sortedOptions(command);

    // Optional flags with a one-letter name are clustered, as in "[-hV]".
    std::vector<const OptionSpec*> clustered;
    for (const OptionSpec* option : options) {
        if (option->arity == OptionSpec::Arity::Flag && !option->required && !option->negatable &&
            isShortName(option->names.front())) {
            clustered.push_back(option);
        }
    }
    std::stable_sort(
        clustered.begin(), clustered.end(), [](const OptionSpec* a, const OptionSpec* b) {
            return base::asciiLowered(a->names.front()) < base::asciiLowered(b->names.front());
        });
    if (!clustered.empty()) {
        std::string cluster = "[-";
        for (const OptionSpec* option : clustered) cluster += option->names.front()[1];
        words.push_back(cluster + "]");
    }
    auto isClustered = [&](const OptionSpec* option) {
        return std::find(clustered.begin(), clustered.end(), option) != clustered.end();
    };

    for (auto arity :
         {OptionSpec::Arity::Flag, OptionSpec::Arity::Single, OptionSpec::Arity::Repeatable}) {
        for (const OptionSpec* option : options) {
            if (option->arity != arity || isClustered(option)) continue;
            std::string text = shortestName(*option);
            if (arity != OptionSpec::Arity::Flag) text += "=" + option->paramLabel;
            if (arity == OptionSpec::Arity::Repeatable) {
                text = (option->required ? "(" + text + ")" : "[" + text + "]") + "...";
            } else if (!option->required) {
                text = "[" + text + "]";
            }
            words.push_back(std::move(text));
        }
    }
    if (!command.subcommands().empty()) words.push_back("[COMMAND]");
    return words;
}

std::string withDefault(const OptionSpec& option) {
    static constexpr std::string_view kPlaceholder = "${DEFAULT-VALUE}";
    std::string text = option.description;
    const std::string shown = option.defaultValue ? *option.defaultValue : "none";
    for (size_t at = text.find(kPlaceholder); at != std::string::npos;
         at = text.find(kPlaceholder, at + shown.size())) {
        text.replace(at, kPlaceholder.size(), shown);
    }
    return text;
}

// A name column with its description beside it, or below it when the name is too wide.
void describe(std::vector<std::string>& lines, std::string names, size_t column,
              std::string_view description) {
    std::vector<std::string_view> paragraphs;
    size_t start = 0;
    for (size_t at; (at = description.find('\n', start)) != std::string_view::npos;
         start = at + 1) {
        paragraphs.push_back(description.substr(start, at - start));
    }
    paragraphs.push_back(description.substr(start));

    if (columns(names) + 1 > column) {
        lines.push_back(std::move(names));
        names.clear();
    }
    names.resize(names.size() + column - columns(names), ' ');
    Wrapper wrapper(lines, std::move(names), false, column + kContinuationIndent);
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) wrapper.newLine();
        wrapper.words(paragraphs[i]);
    }
    wrapper.finish();
}

void optionLines(std::vector<std::string>& lines, const OptionSpec& option) {
    std::string names = "  ";
    size_t first = 0;
    if (isShortName(option.names.front())) {
        names += option.names.front();
        first = 1;
        if (option.names.size() > 1) names += ", ";
    } else {
        names += "    ";
    }
    for (size_t i = first; i < option.names.size(); ++i) {
        if (i > first) names += ", ";
        names += displayName(option, option.names[i]);
    }
    if (option.arity != OptionSpec::Arity::Flag) names += "=" + option.paramLabel;
    describe(lines, std::move(names), kDescriptionColumn, withDefault(option));
}

}  // namespace

std::vector<std::string> CommandSpec::usage() const {
    std::vector<std::string> lines;

    std::string qualified = qualifiedName();
    size_t indent = std::min(columns("Usage: " + qualified + " "), kMaxSynopsisIndent);
    Wrapper synopsis(lines, "Usage:", true, indent);
    synopsis.words(qualified);
    for (const auto& word : synopsisWords(*this)) synopsis.word(word);
    synopsis.finish();

    if (!description_.empty()) {
        size_t start = 0;
        for (size_t at;; start = at + 1) {
            at = description_.find('\n', start);
            Wrapper paragraph(lines, "", false, 0);
            paragraph.words(
                std::string_view(description_)
                    .substr(start, at == std::string::npos ? std::string::npos : at - start));
            paragraph.finish();
            if (at == std::string::npos) break;
        }
    }

    for (const OptionSpec* option : sortedOptions(*this)) optionLines(lines, *option);

    if (!subcommands_.empty()) {
        lines.push_back("Commands:");
        size_t widest = 0;
        for (const auto& sub : subcommands_) widest = std::max(widest, columns(sub->name()));
        size_t column = std::min(2 + widest + 2, kDescriptionColumn);
        for (const auto& sub : subcommands_) {
            describe(lines, "  " + sub->name(), column, sub->description());
        }
    }
    return lines;
}

}  // namespace cmdline
