#pragma once

// The small pieces of text the usage errors are made of.

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/option_spec.h"

namespace cmdline {

// "'text'".
std::string quoted(std::string_view text);

std::string join(const std::vector<std::string>& items, std::string_view separator);

// "'a', 'b'".
std::string joinQuoted(const std::vector<std::string>& items);

// "option '--data' (<data>)", a flag's "option '--wait' (<wait>)" alike.
std::string describeOption(const OptionSpec& option, std::string_view typedName);

}  // namespace cmdline
