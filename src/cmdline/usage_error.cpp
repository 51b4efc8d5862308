/*
 * Prints a usage error, message first; error.command is dereferenced only when there are no
 * suggestions, and must then be non-null.
 */
#include "cmdline/usage_error.h"

namespace cmdline {

void report(base::LineWriter& err, const UsageError& error) {
    err.println(error.message);
    if (!error.suggestions.empty()) {
        for (const auto& line : error.suggestions) err.println(line);
    } else {
        for (const auto& line : error.command->usage()) err.println(line);
    }
}

}  // namespace cmdline
