/*
 * Builders that fill an OptionSpec and bind it to a variable of the caller. The others start from
 * namedOption, then set the arity where it is not Single and an apply closure that stores one
 * value. The closures hold the target by reference, so it must stay in place and outlive each copy
 * of the spec.
 */
#include "cmdline/option_spec.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/errors.h"

namespace cmdline {

OptionSpec namedOption(std::string name, const std::string& member, std::string description) {
    OptionSpec spec;
    spec.names = {std::move(name)};
    spec.paramLabel = "<" + member + ">";
    spec.description = std::move(description);
    return spec;
}

OptionSpec textOption(std::string name, std::string member, std::optional<std::string>& target,
                      std::string description) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    // Even an empty value engages the optional, so "given but empty" stays distinct from "absent".
    spec.apply = [&target](const std::string& value) { target = value; };
    return spec;
}

OptionSpec listOption(std::string name, std::string member, std::vector<std::string>& target,
                      std::string description) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    spec.arity = OptionSpec::Arity::Repeatable;
    spec.apply = [&target](const std::string& value) { target.push_back(value); };
    return spec;
}

OptionSpec flagOption(std::string name, const std::string& member, bool& target,
                      std::string description, bool negatable, std::string defaultValue) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    spec.arity = OptionSpec::Arity::Flag;
    spec.negatable = negatable;
    // An empty string stands for no default and leaves defaultValue unset.
    if (!defaultValue.empty()) spec.defaultValue = std::move(defaultValue);
    // Only these exact lower-case words pass; "True" or "1" throws and leaves the target
    // unchanged.
    spec.apply = [&target](const std::string& value) {
        if (value == "true") {
            target = true;
        } else if (value == "false") {
            target = false;
        } else {
            throw TypeConversionException("'" + value + "' is not a boolean");
        }
    };
    return spec;
}

}  // namespace cmdline
