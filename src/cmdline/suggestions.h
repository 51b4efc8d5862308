#pragma once

// What a mistyped command or option may have meant, for the lines under a usage error.

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command_spec.h"

namespace cmdline {

// Command names close to a mistyped one, closest first, at most three. Letter case does not
// count; a name is close when a third of its letters (at least one) would have to change, or when
// one of the two begins with the other and the shorter has two letters or more.
std::vector<std::string> similarCommands(const CommandSpec& command, std::string_view arg);

// The command's option names (the negated ones too) that begin, after their dashes, with the
// first two letters of the mistyped one, in the order of declaration.
std::vector<std::string> similarOptions(const CommandSpec& command, std::string_view arg);

}  // namespace cmdline
