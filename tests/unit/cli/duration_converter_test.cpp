/*
 * Pins down which texts the duration option accepts, what they are worth, and how the rest are
 * refused. Accepted values are compared as seconds and nanoseconds. Refusals fall into separate
 * kinds with their own messages: a missing value, a malformed short form, a malformed ISO form,
 * and a count too large to hold.
 */
#include "cli/duration_converter.h"

#include <gtest/gtest.h>

#include "cmdline/command_line.h"

namespace torvek {
namespace {

struct Accepted {
    std::string text;
    std::int64_t seconds;
    std::int32_t nanos;
};

TEST(DurationConverterTest, AcceptsShortAndIsoForms) {
    // Nanoseconds never go negative: PT-0.5S is -1 second plus 500'000'000. The largest minute
    // count, 153722867280912930, gives 9223372036854775800 seconds, and one more minute would pass
    // the 64-bit limit. The "\x01" literal is split because a hex escape would otherwise swallow
    // the digits of "30s".
    const Accepted cases[] = {
        {"500ms", 0, 500'000'000},
        {"30s", 30, 0},
        {"2m", 120, 0},
        {"1h", 3600, 0},
        {"PT30M", 1800, 0},
        {"30S", 30, 0},
        {"2M", 120, 0},
        {"1H", 3600, 0},
        {"500MS", 0, 500'000'000},
        {"500Ms", 0, 500'000'000},
        {"500mS", 0, 500'000'000},
        {" \t30s\t ", 30, 0},
        {"\x01"
         "30s\x01",
         30, 0},
        {"0s", 0, 0},
        {"0ms", 0, 0},
        {"0m", 0, 0},
        {"0h", 0, 0},
        {"0030s", 30, 0},
        {"1500ms", 1, 500'000'000},
        {"PT-5S", -5, 0},
        {"pt30m", 1800, 0},
        {"P1DT2H", 26 * 3600, 0},
        {"PT0.5S", 0, 500'000'000},
        {"PT0,5S", 0, 500'000'000},
        {"PT-0.5S", -1, 500'000'000},
        {"9223372036854775807s", INT64_MAX, 0},
        {"9223372036854775807ms", 9223372036854775, 807'000'000},
        {"153722867280912930m", 153722867280912930 * 60, 0},
        {"2562047788015215h", 2562047788015215 * 3600, 0},
        {"30m", 1800, 0},
        {"2s", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        base::Duration d = DurationConverter().convert(c.text);
        EXPECT_EQ(d.seconds, c.seconds);
        EXPECT_EQ(d.nanos, c.nanos);
    }
}

// Turns the outcome into text; "accepted" matches no expected message, so a value let through by
// mistake fails the comparison.
std::string refusal(const std::optional<std::string>& text) {
    try {
        DurationConverter().convert(text);
    } catch (const cmdline::TypeConversionException& e) {
        return e.what();
    }
    return "accepted";
}

std::string shortMessage(const std::string& text) {
    return "invalid duration '" + text + "' (use 30s, 2m, 1h, 500ms, or PT30M)";
}

TEST(DurationConverterTest, RefusesWithTheMessageThatQuotesTheValueAsReceived) {
    const std::string emSpace = "\u2003";
    EXPECT_EQ(refusal(std::nullopt), "duration is required");
    for (std::string blank : {std::string(), std::string("   "), emSpace, emSpace + emSpace}) {
        EXPECT_EQ(refusal(blank), "duration is required") << blank;
    }
    // An em space alone is blank, but around "30s" it is not trimmed and makes the value
    // malformed. "-PT5S" does not begin with P, so it gets the short-form message.
    for (std::string text :
         {emSpace + "30s" + emSpace, std::string("30 s"), std::string("1.5h"), std::string("+5s"),
          std::string("-5s"), std::string("5"), std::string("s"), std::string("5d"),
          std::string("5min"), std::string("5sec"), std::string("1h30m"), std::string("-PT5S"),
          std::string("\u0663\u0660s"), std::string("\x01"), std::string(" 5x ")}) {
        EXPECT_EQ(refusal(text), shortMessage(text)) << text;
    }
    // A leading P in either case selects the ISO message, even for a day count that is too large.
    for (std::string text : {"P", "PT", "P1DT", "P1Dt", "P30M", "P1W", "P1Y", "PT0.1234567891S",
                             "Pxyz", " pt ", "P9223372036854775807D"}) {
        EXPECT_EQ(refusal(text), "invalid ISO-8601 duration: " + text) << text;
    }
}

TEST(DurationConverterTest, CountsThatDoNotFitAreNumericFailures) {
    // The second, minute and hour counts are each one above the largest accepted in the first
    // test.
    for (std::string text : {"9223372036854775808s", "99999999999999999999ms",
                             "153722867280912931m", "2562047788015216h"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DurationConverter().convert(text), cmdline::NumericConversionException);
    }
}

}  // namespace
}  // namespace torvek
