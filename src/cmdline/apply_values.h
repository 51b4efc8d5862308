#pragma once

#include <optional>
#include <vector>

#include "cmdline/matcher.h"
#include "cmdline/usage_error.h"

namespace cmdline {

// Hands the matched values to their converters, checks that every required option was given,
// then applies the defaults of the options not given, in that order along the chain. The first
// refusal or omission is the usage error to report.
std::optional<UsageError> applyValues(const std::vector<Level>& chain);

}  // namespace cmdline
