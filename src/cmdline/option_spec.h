#pragma once

// One option as a command declares it, and the builders that bind it to a member.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cmdline {

// One option as declared. Build it with the helpers below rather than by hand.
struct OptionSpec {
    enum class Arity { Flag, Single, Repeatable };
    enum class Role { Plain, Help, Version };

    std::vector<std::string>
        names;                // e.g. {"-h", "--help"} or {"--data"}; the last is the long name
    std::string description;  // may hold ${DEFAULT-VALUE}
    std::string paramLabel;   // "<data>"; empty for help and version
    std::string typeName;     // named in a numeric conversion failure, e.g. "Duration"
    Arity arity = Arity::Single;
    Role role = Role::Plain;
    bool required = false;
    bool negatable = false;                   // "--wait" also answers to "--no-wait"
    std::optional<std::string> defaultValue;  // applied through `apply` when the option is absent
    // Converts one value and stores it in the command's member. A flag gets "true" or "false".
    std::function<void(const std::string& value)> apply;
};

// An option with one name, whose value label is the member's name in angle brackets.
OptionSpec namedOption(std::string name, const std::string& member, std::string description);
// A text member: stored exactly as given, also when empty.
OptionSpec textOption(std::string name, std::string member, std::optional<std::string>& target,
                      std::string description);
// A repeatable text member: one element per occurrence, in order, never split.
OptionSpec listOption(std::string name, std::string member, std::vector<std::string>& target,
                      std::string description);
// A boolean flag; when negatable, "--no-<name>" sets false. The default is applied when absent.
// The label never shows in the usage, but a repeated flag is described with it.
OptionSpec flagOption(std::string name, const std::string& member, bool& target,
                      std::string description, bool negatable, std::string defaultValue);
// A single value through a converter.
template <class T, class Convert>
OptionSpec valueOption(std::string name, std::string member, T& target, std::string typeName,
                       Convert convert, std::string description,
                       std::optional<std::string> defaultValue = std::nullopt) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    spec.typeName = std::move(typeName);
    spec.defaultValue = std::move(defaultValue);
    spec.apply = [&target, convert](const std::string& value) { target = convert(value); };
    return spec;
}
// The same option, required.
inline OptionSpec requiredOption(OptionSpec option) {
    option.required = true;
    return option;
}

}  // namespace cmdline
