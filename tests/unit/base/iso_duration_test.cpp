#include "base/iso_duration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace base {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(IsoDurationTest, ReadsDaysHoursMinutesAndSeconds) {
    struct Case {
        std::string text;
        std::int64_t seconds;
        std::int32_t nanos;
    };
    const Case cases[] = {
        {"PT30M", 1800, 0},
        {"pt30m", 1800, 0},
        {"P1DT2H", 26 * 3600, 0},
        {"p1dt2h", 26 * 3600, 0},
        {"P1D", 86'400, 0},
        {"PT1H30M", 5400, 0},
        {"PT1H2M3S", 3723, 0},
        {"PT0S", 0, 0},
        {"PT0030S", 30, 0},
        {"PT0.5S", 0, 500'000'000},
        {"PT0,5S", 0, 500'000'000},
        {"PT1.123456789S", 1, 123'456'789},
        {"PT1.S", 1, 0},
        {"PT-5S", -5, 0},
        {"PT+5S", 5, 0},
        // The seconds' sign covers the fraction: -0.5 s is -1 s plus half a second.
        {"PT-0.5S", -1, 500'000'000},
        {"PT-1.5S", -2, 500'000'000},
        {"PT-5M", -300, 0},
        {"P-1DT+2H-3M4.000000001S", -86'400 + 7200 - 180 + 4, 1},
        {"PT9223372036854775807S", kMax, 0},
        {"PT9223372036854775807.999999999S", kMax, 999'999'999},
        {"PT-9223372036854775808S", kMin, 0},
        {"P106751991167300D", 106'751'991'167'300 * 86'400, 0},
        {"PT2562047788015215H", 2'562'047'788'015'215 * 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Duration> parsed = parseIsoDuration(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->seconds, c.seconds);
        EXPECT_EQ(parsed->nanos, c.nanos);
    }
}

TEST(IsoDurationTest, RefusesEverythingElse) {
    const std::string refused[] = {
        "",
        "P",
        "p",
        "PT",
        "P1DT",
        "P1Dt",
        "P30M",
        "P1W",
        "P1Y",
        "P1Y2M",
        "PABC",
        "Pxyz",
        "PT1.1234567891S",  // ten fraction digits
        "PT.5S",
        "PT1.5M",
        "PT-S",
        "PT+-5S",
        "PT--5S",
        "P-D",
        "PT5",
        "PT5H5H",
        "PT1S1M",
        "PT1M1H",
        "P1H",
        "T1H",
        "P1DT1H1M1S1",
        "-PT5S",
        "+PT5S",
        " PT5S",
        "PT5S ",
        std::string("PT5S\0", 5),
        "PT\xD9\xA1S",  // an Arabic-Indic digit one
        "PT9223372036854775808S",
        "PT-9223372036854775809S",
        "P106751991167301D",
        "PT153722867280912931M",
        "PT2562047788015216H",
        "PT1M9223372036854775807S",
        "P-1DT-9223372036854775808S",
        "PT-9223372036854775808.5S",
        "PT99999999999999999999999999999S",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseIsoDuration(text).has_value());
    }
}

TEST(IsoDurationTest, OnlyCompletePrefixesParse) {
    // Each prefix is a view into the whole text, so a read past its end would see valid input.
    const std::string_view whole = "P1DT2H3M4.5S";
    const std::string_view complete[] = {"P1D", "P1DT2H", "P1DT2H3M", "P1DT2H3M4.5S"};
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const std::string_view prefix = whole.substr(0, length);
        SCOPED_TRACE(prefix);
        const bool expected =
            std::find(std::begin(complete), std::end(complete), prefix) != std::end(complete);
        EXPECT_EQ(parseIsoDuration(prefix).has_value(), expected);
    }
}

}  // namespace
}  // namespace base
