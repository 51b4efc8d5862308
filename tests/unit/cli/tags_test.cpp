/*
 * Checks that arguments written as name=value become an ordered tag map, and that the first
 * malformed one is refused. Tags::parse takes the values together with the command, which the
 * error it throws has to carry.
 */
#include "cli/tags.h"

#include <gtest/gtest.h>

namespace torvek {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the map into a list of pairs, so that a comparison covers the order as well as the
// contents.
Pairs entries(const api::TagMap& tags) {
    Pairs out;
    for (const auto& [name, value] : tags) out.emplace_back(name, value);
    return out;
}

TEST(TagsTest, BuildsTheOrderedMap) {
    cmdline::CommandSpec spec;
    struct Case {
        std::vector<std::string> values;
        Pairs expected;
    };
    // A repeated name takes the later value but keeps its first place: env=prod, team=db, env=test
    // gives env=test, team=db. Names are trimmed, values are not, and the first = splits.
    const Case cases[] = {
        {{}, {}},
        {{"env=prod", "team=db", "env=test"}, {{"env", "test"}, {"team", "db"}}},
        {{"env=prod", "ENV=test"}, {{"env", "prod"}, {"ENV", "test"}}},
        {{" env=prod", "env =test"}, {{"env", "test"}}},
        {{"env= prod "}, {{"env", " prod "}}},
        {{"a=1,b=2"}, {{"a", "1,b=2"}}},
        {{"a=b=c"}, {{"a", "b=c"}}},
        {{"a=="}, {{"a", "="}}},
        {{"a="}, {{"a", ""}}},
        {{"\u2003=x"}, {{"\u2003", "x"}}},
        {{"\x01k\x01=v"}, {{"k", "v"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entries(Tags::parse(c.values, spec)), c.expected)
            << ::testing::PrintToString(c.values);
    }
}

TEST(TagsTest, TheFirstMalformedValueIsAUsageErrorAgainstTheCommand) {
    cmdline::CommandSpec spec;
    spec.name("snapshot");
    struct Case {
        std::vector<std::string> values;
        std::string message;
    };
    // A blank value is left out of the message; the others are repeated unchanged, leading spaces
    // included.
    const Case cases[] = {
        {{""}, "tag must be name=value"},
        {{"   "}, "tag must be name=value"},
        {{"\u2003"}, "tag must be name=value"},
        {{"env"}, "tag must be name=value: env"},
        {{"=prod"}, "tag must be name=value: =prod"},
        {{" =prod"}, "tag must be name=value:  =prod"},
        {{"\t=prod"}, "tag must be name=value: \t=prod"},
        {{"a=1", "bad", ""}, "tag must be name=value: bad"},
        {{"", "bad"}, "tag must be name=value"},
    };
    for (const auto& c : cases) {
        try {
            Tags::parse(c.values, spec);
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.values);
        } catch (const cmdline::ParameterException& e) {
            EXPECT_EQ(e.what(), c.message);
            // Compares addresses, since the error must refer to the caller's command itself and
            // not to a copy.
            EXPECT_EQ(&e.command(), &spec);
        }
    }
}

}  // namespace
}  // namespace torvek
