#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace base {

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNanosPerMilli = 1'000'000;

// Checked 64-bit arithmetic fails with this, message "long overflow".
class ArithmeticError : public std::overflow_error {
public:
    using std::overflow_error::overflow_error;
};

// An instant moved outside the supported range of years.
class DateTimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A signed time span: whole seconds plus a nanosecond part in [0, 999'999'999].
// Minus half a second is {-1, 500'000'000}.
struct Duration {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;

    static Duration ofSeconds(std::int64_t seconds, std::int64_t nanoAdjustment = 0);  // checked
    static Duration ofMillis(std::int64_t millis);
    static Duration ofNanos(std::int64_t nanos);
    static Duration ofMinutes(std::int64_t minutes);  // throws ArithmeticError on overflow
    static Duration ofHours(std::int64_t hours);      // throws ArithmeticError on overflow

    Duration plus(Duration other) const;  // throws ArithmeticError on overflow
    bool isNegative() const { return seconds < 0; }
    bool isZero() const { return seconds == 0 && nanos == 0; }
    // Whole milliseconds, the fraction dropped toward zero; throws ArithmeticError on overflow.
    std::int64_t toMillis() const;

    friend auto operator<=>(const Duration&, const Duration&) = default;
};

// A point on the UTC time line: seconds since 1970-01-01T00:00:00Z plus nanoseconds.
struct Instant {
    static constexpr std::int64_t kMinSecond = -31'557'014'167'219'200LL;  // year -1e9
    static constexpr std::int64_t kMaxSecond = 31'556'889'864'403'199LL;   // year 1e9

    std::int64_t seconds = 0;
    std::int32_t nanos = 0;

    // Throws ArithmeticError ("long overflow") when the seconds overflow, DateTimeError
    // ("Instant exceeds minimum or maximum instant") when the result leaves the range.
    Instant plus(Duration d) const;

    friend auto operator<=>(const Instant&, const Instant&) = default;
};

}  // namespace base
