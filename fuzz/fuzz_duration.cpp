// The "--timeout" / "--poll-interval" converter over any text: it either returns a duration or
// refuses with one of its own failures, and what it returns agrees with the short form's
// arithmetic and with the ISO-8601 reader.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/iso_duration.h"
#include "base/text.h"
#include "cli/duration_converter.h"
#include "cmdline/command_line.h"
#include "fuzz_support.h"

namespace {

using base::Duration;

// kRefused stands for a TypeConversionException and kNumeric for a NumericConversionException. The
// target keeps them apart because a short form that is too large must end in the second, while
// malformed text must end in the first.
enum class Outcome { kValue, kRefused, kNumeric };

// Holds value only for kValue and message only for the two failures; the other field stays
// default-constructed.
struct Result {
    Outcome outcome;
    Duration value;
    std::string message;
};

// Turns the two expected exceptions into data so that outcomes can be compared. An exception of
// another type is not caught here and ends the run as a finding.
Result convert(const std::string& text) {
    try {
        return {Outcome::kValue, torvek::DurationConverter().convert(text), {}};
    } catch (const cmdline::TypeConversionException& refusal) {
        return {Outcome::kRefused, {}, refusal.message()};
    } catch (const cmdline::NumericConversionException& overflow) {
        return {Outcome::kNumeric, {}, overflow.message()};
    }
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The short form worked out in 128 bits: the duration, or nullopt for a numeric failure.
// Only called on text of the form digits + unit.
std::optional<Duration> shortForm(std::string_view digits, std::string_view unit) {
    // Checking against this limit after each digit keeps count small enough that the next
    // multiplication by ten cannot overflow 128 bits. The limit applies to the number as written,
    // so 9223372036854775808ms is a numeric failure although its seconds would fit.
    constexpr __int128 kMax = INT64_MAX;
    __int128 count = 0;
    for (char c : digits) {
        count = count * 10 + (c - '0');
        if (count > kMax) return std::nullopt;
    }
    // 1500ms gives 1 second and 500 * 1,000,000 = 500,000,000 nanoseconds.
    if (unit == "ms") {
        return Duration{static_cast<std::int64_t>(count / 1000),
                        static_cast<std::int32_t>(count % 1000 * 1'000'000)};
    }
    // 2562047788015215h is 9223372036854774000 seconds and still fits; one hour more passes the
    // limit and gives nullopt.
    const __int128 seconds = count * (unit == "s" ? 1 : unit == "m" ? 60 : 3600);
    if (seconds > kMax) return std::nullopt;
    return Duration{static_cast<std::int64_t>(seconds), 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::asText(data, size));
    const Result result = convert(text);

    // Characters up to U+0020 around the value make no difference.
    const Result padded = convert(" \t" + text + "\r\n");
    // The messages are not compared, since a refusal quotes its text with the padding included.
    fuzz::check(padded.outcome == result.outcome, "padding changed the outcome", text);
    if (result.outcome == Outcome::kValue) {
        fuzz::check(padded.value == result.value, "padding changed the value", text);
    }

    if (result.outcome == Outcome::kValue) {
        fuzz::check(result.value.nanos >= 0 && result.value.nanos <= 999'999'999,
                    "nanosecond part out of range", text);
    }

    // The blank case must return first: trimmed.front() below needs at least one character.
    const std::string_view trimmed = base::trim(text);
    if (base::isBlank(text)) {
        fuzz::check(result.outcome == Outcome::kRefused && result.message == "duration is required",
                    "a blank value is not 'duration is required'", text);
        return 0;
    }
    fuzz::check(result.message != "duration is required", "a value that is not blank is required",
                text);

    // A leading P in either case settles the form. Here even a number too large for the reader has
    // to be a plain refusal, not kNumeric, and the message quotes the untrimmed text.
    if (trimmed.front() == 'P' || trimmed.front() == 'p') {
        const std::optional<Duration> iso = base::parseIsoDuration(trimmed);
        if (iso) {
            fuzz::check(result.outcome == Outcome::kValue && result.value == *iso,
                        "differs from the ISO-8601 reader", text);
        } else {
            fuzz::check(result.outcome == Outcome::kRefused &&
                            result.message == "invalid ISO-8601 duration: " + text,
                        "ISO refusal without its message", text);
        }
        return 0;
    }

    // A sign, a fraction or an inner space rules out the short form: "-5s" has no leading digits,
    // and "1.5h" leaves ".5h" as its unit.
    std::size_t digitsEnd = 0;
    while (digitsEnd < trimmed.size() && trimmed[digitsEnd] >= '0' && trimmed[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    std::string unit;
    for (char c : trimmed.substr(digitsEnd)) unit += lower(c);
    const bool isShort =
        digitsEnd > 0 && (unit == "ms" || unit == "s" || unit == "m" || unit == "h");
    if (!isShort) {
        fuzz::check(result.outcome == Outcome::kRefused &&
                        result.message ==
                            "invalid duration '" + text + "' (use 30s, 2m, 1h, 500ms, or PT30M)",
                    "short-form refusal without its message", text);
        return 0;
    }
    const std::optional<Duration> expected = shortForm(trimmed.substr(0, digitsEnd), unit);
    if (expected) {
        fuzz::check(result.outcome == Outcome::kValue && result.value == *expected,
                    "short form gave the wrong duration", text);
    } else {
        fuzz::check(result.outcome == Outcome::kNumeric, "short-form overflow not numeric", text);
    }
    return 0;
}
