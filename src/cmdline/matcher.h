#pragma once

// Reads the arguments into the chain of commands. Values are only collected here; they are
// converted after help and version have had their say.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command_spec.h"
#include "cmdline/option_names.h"
#include "cmdline/usage_error.h"

namespace cmdline {

// What one name stands for in a command: its option, and whether it is the "--no-" form.
struct NamedOption {
    size_t index;  // into the command's options()
    bool negated = false;
};

// One value given to an option, as typed.
struct Occurrence {
    size_t option;
    std::string typedName;
    std::string value;  // "true" / "false" for a flag
};

// One command of the matched chain and what the arguments said to it.
struct Level {
    const CommandSpec* spec;
    std::map<std::string, NamedOption, std::less<>> names;
    std::vector<Occurrence> given;
    std::vector<size_t> counts;  // occurrences per option
    bool help = false;
    bool version = false;

    explicit Level(const CommandSpec& command);

    const OptionSpec& option(size_t index) const { return spec->options()[index]; }
    const NamedOption* find(std::string_view name) const;
    const CommandSpec* subcommand(std::string_view name) const;
};

// An argument that no command took.
struct Unmatched {
    size_t index;
    std::string text;
    const CommandSpec* command;
    bool afterEndOfOptions = false;  // after "--" even "--wait" is a plain argument

    bool looksLikeOption() const { return !afterEndOfOptions && cmdline::looksLikeOption(text); }
};

// The first argument that is malformed in itself (an option without its value, a single option
// given twice), and what to say about it.
struct ShapeError {
    size_t index;
    UsageError error;
};

class Matcher {
public:
    explicit Matcher(const CommandSpec& root) { chain.emplace_back(root); }

    void match(const std::vector<std::string>& args);

    std::vector<Level> chain;
    std::vector<Unmatched> unmatched;
    std::optional<ShapeError> firstShapeError;

private:
    // Each returns the index of the last argument it took.
    size_t matchOption(Level& level, const std::vector<std::string>& args, size_t at);
    size_t matchNamed(Level& level, NamedOption named, const std::vector<std::string>& args,
                      size_t at);
    size_t matchUnknown(const Level& level, const std::vector<std::string>& args, size_t at);

    bool cluster(Level& level, const std::string& arg, size_t at);
    void flag(Level& level, size_t index, const std::string& typedName, bool negated, size_t at);
    void value(Level& level, size_t index, std::string typedName, std::string text, size_t at);
    void shapeError(size_t at, const Level& level, std::string message);
};

}  // namespace cmdline
