#pragma once

// Name rules shared by matching and the usage text.

#include <string>
#include <string_view>

#include "cmdline/command_line.h"

namespace cmdline {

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

}  // namespace cmdline
