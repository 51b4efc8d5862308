#include "base/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace base {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct Expected {
    std::int64_t seconds;
    std::int32_t nanos;
};

void expectDuration(const Duration& actual, Expected expected) {
    EXPECT_EQ(actual.seconds, expected.seconds);
    EXPECT_EQ(actual.nanos, expected.nanos);
}

template <typename Error>
void expectFailure(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no failure, expected \"" << message << "\"";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

TEST(DurationTest, FactoriesNormaliseTheNanosecondPart) {
    struct Case {
        const char* name;
        Duration duration;
        Expected expected;
    };
    const Case cases[] = {
        {"ofSeconds(1, -1)", Duration::ofSeconds(1, -1), {0, 999'999'999}},
        {"ofSeconds(0, -500000000)", Duration::ofSeconds(0, -500'000'000), {-1, 500'000'000}},
        {"ofSeconds(0, 1500000000)", Duration::ofSeconds(0, 1'500'000'000), {1, 500'000'000}},
        {"ofSeconds(-1, -1000000000)", Duration::ofSeconds(-1, -1'000'000'000), {-2, 0}},
        {"ofSeconds(max, 999999999)", Duration::ofSeconds(kMax, 999'999'999), {kMax, 999'999'999}},
        {"ofSeconds(0, min)", Duration::ofSeconds(0, kMin), {-9'223'372'037, 145'224'192}},
        {"ofMillis(-1)", Duration::ofMillis(-1), {-1, 999'000'000}},
        {"ofMillis(1500)", Duration::ofMillis(1500), {1, 500'000'000}},
        {"ofMillis(-1500)", Duration::ofMillis(-1500), {-2, 500'000'000}},
        {"ofMillis(min)", Duration::ofMillis(kMin), {-9'223'372'036'854'776, 192'000'000}},
        {"ofMillis(max)", Duration::ofMillis(kMax), {9'223'372'036'854'775, 807'000'000}},
        {"ofNanos(-1)", Duration::ofNanos(-1), {-1, 999'999'999}},
        {"ofMinutes(153722867280912930)",
         Duration::ofMinutes(153'722'867'280'912'930),
         {9'223'372'036'854'775'800, 0}},
        {"ofHours(2562047788015215)",
         Duration::ofHours(2'562'047'788'015'215),
         {9'223'372'036'854'774'000, 0}},
        {"ofHours(-2)", Duration::ofHours(-2), {-7200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDuration(c.duration, c.expected);
    }
}

TEST(DurationTest, OverflowIsLongOverflow) {
    const std::function<void()> overflows[] = {
        [] { Duration::ofSeconds(kMax, 1'000'000'000); },
        [] { Duration::ofSeconds(kMin, -1); },
        [] { Duration::ofMinutes(153'722'867'280'912'931); },
        [] { Duration::ofMinutes(-153'722'867'280'912'931); },
        [] { Duration::ofHours(2'562'047'788'015'216); },
        [] { Duration::ofHours(kMin); },
        [] {
            Duration{kMax, 0}.plus(Duration{1, 0});
        },
        [] {
            Duration{kMax, 500'000'000}.plus(Duration{0, 500'000'000});
        },
        [] {
            Duration{kMin, 0}.plus(Duration{-1, 999'999'999});
        },
    };
    for (std::size_t i = 0; i < std::size(overflows); ++i) {
        SCOPED_TRACE(i);
        expectFailure<ArithmeticError>(overflows[i], "long overflow");
    }
}

TEST(DurationTest, PlusCarriesNanoseconds) {
    expectDuration(Duration{0, 500'000'000}.plus(Duration{0, 500'000'000}), {1, 0});
    expectDuration(Duration{-1, 500'000'000}.plus(Duration{0, 500'000'000}), {0, 0});
    expectDuration(Duration{kMax, 0}.plus(Duration{0, 999'999'999}), {kMax, 999'999'999});
}

TEST(DurationTest, ToMillisDropsTheFractionTowardZero) {
    struct Case {
        const char* name;
        Duration duration;
        std::int64_t millis;
    };
    const Case cases[] = {
        {"0", Duration{}, 0},
        {"+0.5ms", Duration::ofNanos(500'000), 0},
        {"-0.5ms", Duration::ofNanos(-500'000), 0},
        {"+1.5ms", Duration::ofNanos(1'500'000), 1},
        {"-1.5ms", Duration::ofNanos(-1'500'000), -1},
        {"+1.9ms", Duration::ofNanos(1'900'000), 1},
        {"-1ms", Duration::ofMillis(-1), -1},
        {"-1s", Duration{-1, 0}, -1000},
        {"-0.999999999s", Duration{-1, 1}, -999},
        {"largest", Duration{9'223'372'036'854'775, 807'999'999}, kMax},
        {"smallest", Duration::ofMillis(kMin), kMin},
        // Just past the smallest count of milliseconds, truncation brings it back in range.
        {"smallest minus a nanosecond", Duration{-9'223'372'036'854'776, 191'999'999}, kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.duration.toMillis(), c.millis);
    }
}

TEST(DurationTest, ToMillisOverflowIsLongOverflow) {
    const Duration overflows[] = {
        Duration{9'223'372'036'854'776, 0},
        Duration{9'223'372'036'854'775, 808'000'000},
        Duration{-9'223'372'036'854'776, 191'000'000},
        Duration{kMax, 0},
        Duration{kMin, 0},
    };
    for (const Duration& d : overflows) {
        SCOPED_TRACE(d.seconds);
        expectFailure<ArithmeticError>([d] { (void)d.toMillis(); }, "long overflow");
    }
}

TEST(DurationTest, OrdersBySecondsThenNanos) {
    EXPECT_LT(Duration::ofNanos(-1), Duration{});
    EXPECT_LT((Duration{1, 0}), (Duration{1, 1}));
    EXPECT_TRUE(Duration::ofSeconds(-1, 0).isNegative());
    EXPECT_FALSE(Duration::ofNanos(1).isZero());
}

TEST(InstantTest, PlusCarriesNanoseconds) {
    const Instant sum = Instant{1, 999'999'999}.plus(Duration{0, 1});
    EXPECT_EQ(sum, (Instant{2, 0}));
    EXPECT_EQ((Instant{10, 0}.plus(Duration::ofNanos(-1))), (Instant{9, 999'999'999}));
    EXPECT_EQ((Instant{Instant::kMaxSecond, 999'999'998}.plus(Duration{0, 1})),
              (Instant{Instant::kMaxSecond, 999'999'999}));
    EXPECT_EQ((Instant{Instant::kMinSecond + 1, 0}.plus(Duration{-1, 0})),
              (Instant{Instant::kMinSecond, 0}));
}

TEST(InstantTest, LeavingTheRangeOrOverflowingFails) {
    constexpr const char* kRange = "Instant exceeds minimum or maximum instant";
    struct Case {
        const char* name;
        Instant start;
        Duration add;
        bool overflow;
    };
    const Case cases[] = {
        {"one nanosecond past the end", {Instant::kMaxSecond, 999'999'999}, {0, 1}, false},
        {"one nanosecond before the start", {Instant::kMinSecond, 0}, Duration::ofNanos(-1), false},
        {"largest duration from the epoch", {0, 0}, {kMax, 999'999'999}, false},
        {"smallest duration from the epoch", {0, 0}, {kMin, 0}, false},
        {"seconds overflow", {Instant::kMaxSecond, 0}, {kMax, 0}, true},
        {"seconds underflow", {Instant::kMinSecond, 0}, {kMin, 0}, true},
        {"seconds overflow from one", {1, 0}, {kMax, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto add = [&c] { (void)c.start.plus(c.add); };
        if (c.overflow) {
            expectFailure<ArithmeticError>(add, "long overflow");
        } else {
            expectFailure<DateTimeError>(add, kRange);
        }
    }
}

}  // namespace
}  // namespace base
