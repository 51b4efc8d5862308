#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/duration.h"

namespace torvek {

// Converts "--timeout" and "--poll-interval" values: the short form (a count of ASCII digits and
// a unit, "500ms", "30s", "2m", "1h", the unit in either letter case) or an ISO-8601 duration of
// days, hours, minutes and seconds ("PT30M"). Characters up to U+0020 around the value are
// ignored. Refusals are cmdline::TypeConversionException, counts that do not fit are
// cmdline::NumericConversionException.
class DurationConverter {
public:
    // The short form, matched whole, letters compared case-insensitively by ASCII rules only.
    static constexpr std::string_view SHORT = "^(\\d+)(ms|s|m|h)$";

    base::Duration convert(const std::optional<std::string>& text) const;
};

}  // namespace torvek
