#pragma once

#include <vector>

#include "cmdline/matcher.h"
#include "cmdline/usage_error.h"

namespace cmdline {

// "Unknown option(s): …" when every unmatched argument reads as an option, "Unmatched
// argument(s) …" otherwise, with what the first of them may have meant.
UsageError unmatchedError(const std::vector<Unmatched>& unmatched);

}  // namespace cmdline
