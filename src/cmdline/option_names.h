#pragma once

// Name rules shared by matching, suggestions and the usage text.

#include <string>
#include <string_view>

#include "cmdline/option_spec.h"

namespace cmdline {

// An argument that reads as an option: a dash and something after it.
inline bool looksLikeOption(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-';
}

// "-h": one dash and one character.
inline bool isShortName(std::string_view name) {
    return name.size() == 2 && name[0] == '-' && name[1] != '-';
}

inline const std::string& longName(const OptionSpec& option) {
    return option.names.back();
}

// The name a negatable flag also answers to: "--wait" gives "--no-wait".
inline std::string negatedName(std::string_view name) {
    return "--no-" + std::string(name.substr(2));
}

// Whether the option also answers to negatedName(longName(option)).
inline bool hasNegatedName(const OptionSpec& option) {
    return option.negatable && option.arity == OptionSpec::Arity::Flag && !option.names.empty() &&
           longName(option).starts_with("--");
}

}  // namespace cmdline
