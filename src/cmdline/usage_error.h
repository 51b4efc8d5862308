#pragma once

#include <string>
#include <vector>

#include "base/line_writer.h"
#include "cmdline/command_spec.h"

namespace cmdline {

// A usage error as it is reported: the message, then the suggestions, or the usage of the
// command it is against when there are none.
struct UsageError {
    const CommandSpec* command;
    std::string message;
    std::vector<std::string> suggestions;  // one line; empty: show the usage instead
};

void report(base::LineWriter& err, const UsageError& error);

}  // namespace cmdline
