/*
 * Converts duration text in two steps: the first letter decides between the ISO-8601 form and the
 * short form, then the short form is split into a count and a unit. The count is range-checked
 * while it is read, and scaling it by the unit can still overflow. Both overflows end as a numeric
 * conversion failure, while malformed text ends as a type conversion failure.
 */
#include "cli/duration_converter.h"

#include <cstdint>
#include <limits>

#include "base/ascii.h"
#include "base/iso_duration.h"
#include "base/text.h"
#include "cmdline/command_line.h"

namespace torvek {

namespace {

// Both views point into the text given to matchShort, so they are valid only as long as that text
// is.
struct ShortForm {
    std::string_view count;
    std::string_view unit;
};

// Matches SHORT by hand: one pass, no backtracking, nothing that grows with hostile input.
std::optional<ShortForm> matchShort(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && base::isAsciiDigit(text[digits])) ++digits;
    // A unit alone, a sign or a leading decimal point stops here. In "1.5h" the digits end after
    // "1", and the remaining ".5h" is then refused as a unit.
    if (digits == 0) return std::nullopt;
    std::string_view unit = text.substr(digits);
    const std::string lower = base::asciiLowered(unit);
    if (lower != "ms" && lower != "s" && lower != "m" && lower != "h") return std::nullopt;
    return ShortForm{text.substr(0, digits), unit};
}

std::int64_t parseCount(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
        // digit 7 still fits and gives the largest 64-bit value, while a digit 8 lowers the limit
        // to 922337203685477579 and throws.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            throw cmdline::NumericConversionException("number too large: " + std::string(digits));
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

base::Duration DurationConverter::convert(const std::optional<std::string>& text) const {
    if (!text || base::isBlank(*text)) {
        throw cmdline::TypeConversionException("duration is required");
    }
    std::string_view trimmed = base::trim(*text);
    // A leading "p" or "P" commits to the ISO form; a failure there does not fall back to the
    // short form.
    if (!trimmed.empty() && base::asciiLower(trimmed.front()) == 'p') {
        if (auto duration = base::parseIsoDuration(trimmed)) return *duration;
        throw cmdline::TypeConversionException("invalid ISO-8601 duration: " + *text);
    }
    auto match = matchShort(trimmed);
    if (!match) {
        throw cmdline::TypeConversionException("invalid duration '" + *text +
                                               "' (use 30s, 2m, 1h, 500ms, or PT30M)");
    }
    std::int64_t count = parseCount(match->count);
    char unit = base::asciiLower(match->unit.front());
    try {
        // "ms" is the only two-letter unit. It must be tested by length first, because its first
        // letter would otherwise select minutes.
        if (match->unit.size() == 2) return base::Duration::ofMillis(count);
        if (unit == 's') return base::Duration::ofSeconds(count);
        if (unit == 'm') return base::Duration::ofMinutes(count);
        return base::Duration::ofHours(count);
    } catch (const base::ArithmeticError& overflow) {
        throw cmdline::NumericConversionException(overflow.what());
    }
}

}  // namespace torvek
