#pragma once

#include <optional>
#include <string_view>

#include "base/duration.h"

namespace base {

// Reads an ISO-8601 duration of days, hours, minutes and seconds: "P", optionally a count and
// "D", then optionally "T" and at least one of a count with "H", "M" and "S", in this order.
// Each count is ASCII digits with an optional sign of its own; the seconds may have a fraction
// of up to nine digits after "." or ",", and a "-" on the seconds covers the fraction too.
// Letters may be of either case; a day is 86'400 seconds. Years, months, weeks and a sign in
// front of the "P" are not accepted. Any malformed text, and any part or sum that does not fit
// a Duration, gives nullopt.
std::optional<Duration> parseIsoDuration(std::string_view text);

}  // namespace base
