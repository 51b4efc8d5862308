/*
 * Does the checked arithmetic behind time spans and instants. Sub-second input is split by floor
 * division, so the nanosecond part stays non-negative even in negative values, and the
 * member-by-member comparison then orders them by time. Seconds that overflow 64 bits throw
 * instead of wrapping.
 */
#include "base/duration.h"

namespace base {

namespace {

[[noreturn]] void overflow() {
    throw ArithmeticError("long overflow");
}

std::int64_t addExact(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) overflow();
    return sum;
}

std::int64_t multiplyExact(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) overflow();
    return product;
}

// Rounds toward negative infinity, where "/" truncates toward zero: -1 by 1000 gives -1, not 0.
// `b` must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t quotient = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? quotient - 1 : quotient;
}

// Takes the sign of `b`, matching floorDiv: -1 by 1000 leaves 999, and -1 * 1000 + 999 is -1
// again.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t remainder = a % b;
    return (remainder != 0 && ((remainder < 0) != (b < 0))) ? remainder + b : remainder;
}

}  // namespace

Duration Duration::ofSeconds(std::int64_t seconds, std::int64_t nanoAdjustment) {
    return Duration{addExact(seconds, floorDiv(nanoAdjustment, kNanosPerSecond)),
                    static_cast<std::int32_t>(floorMod(nanoAdjustment, kNanosPerSecond))};
}

Duration Duration::ofMillis(std::int64_t millis) {
    // Needs no overflow check: the division shrinks the seconds, and the nanoseconds reach at most
    // 999'000'000, which fits 32 bits.
    return Duration{floorDiv(millis, 1000),
                    static_cast<std::int32_t>(floorMod(millis, 1000) * kNanosPerMilli)};
}

Duration Duration::ofNanos(std::int64_t nanos) {
    return ofSeconds(0, nanos);
}

Duration Duration::ofMinutes(std::int64_t minutes) {
    return Duration{multiplyExact(minutes, 60)};
}

Duration Duration::ofHours(std::int64_t hours) {
    return Duration{multiplyExact(hours, 3600)};
}

Duration Duration::plus(Duration other) const {
    // Two nanosecond parts add up to less than two seconds, so ofSeconds carries at most one.
    return ofSeconds(addExact(seconds, other.seconds),
                     static_cast<std::int64_t>(nanos) + other.nanos);
}

std::int64_t Duration::toMillis() const {
    std::int64_t wholeSeconds = seconds;
    std::int64_t nanoPart = nanos;
    // Borrowing one second gives the nanosecond part the sign of the whole, so the division
    // below drops the fraction toward zero, and a total just above the minimum of milliseconds
    // no longer overflows on the way.
    if (wholeSeconds < 0) {
        // For -1.5 ms, {-1, 998'500'000} becomes 0 and -1'500'000, which gives -1.
        wholeSeconds += 1;
        nanoPart -= kNanosPerSecond;
    }
    return addExact(multiplyExact(wholeSeconds, 1000), nanoPart / kNanosPerMilli);
}

Instant Instant::plus(Duration d) const {
    // Seconds first, then the nanosecond carry, each checked, before the range test.
    const std::int64_t summed = addExact(seconds, d.seconds);
    const std::int64_t nanoSum = static_cast<std::int64_t>(nanos) + d.nanos;
    const std::int64_t resultSeconds = addExact(summed, floorDiv(nanoSum, kNanosPerSecond));
    // Only seconds are tested, so kMaxSecond is accepted with any nanosecond part.
    if (resultSeconds < kMinSecond || resultSeconds > kMaxSecond) {
        throw DateTimeError("Instant exceeds minimum or maximum instant");
    }
    return Instant{resultSeconds, static_cast<std::int32_t>(floorMod(nanoSum, kNanosPerSecond))};
}

}  // namespace base
