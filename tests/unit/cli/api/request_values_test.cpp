/*
 * Pins the value semantics of the request and reference types: equality, hash codes and text form.
 * The hash cases build on each other, from text and 64-bit integers through tag maps to whole
 * requests, so a change in a low-level hash also shows in the later tests. Two sample builders
 * supply fresh, equal objects; the equality tests copy one, change a single member through a
 * lambda and expect the copy to differ. An absent member and an empty one count as different
 * values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/api/execution_ref.h"
#include "cli/api/hash_code.h"
#include "cli/api/restore_request.h"
#include "cli/api/snapshot_request.h"
#include "cli/api/tag_map.h"

namespace torvek::api {
namespace {

// The hash starts at 0 and takes h = 31 * h + unit for each UTF-16 unit, in wrapping 32-bit
// arithmetic. "ab" gives 97 * 31 + 98 = 3105. The UTF-8 input has to be decoded first: the two
// bytes of U+00E9 count as one unit.
TEST(HashCodeTest, TextHashesItsUtf16CodeUnits) {
    struct Case {
        std::string text;
        std::int32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 97 * 31 + 98},
        {"hello", 99162322},
        // Wraps around to exactly the smallest 32-bit value.
        {"polygenelubricants", std::numeric_limits<std::int32_t>::min()},
        {"\u00e9", 0xE9},
        // U+1F600 is the surrogate pair D83D DE00.
        {"\U0001F600", 0xD83D * 31 + 0xDE00},
        // A malformed byte counts as U+FFFD.
        {"\xff", 0xFFFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hashCode(std::string_view(c.text)), c.hash);
    }
}

// The high 32 bits are XORed into the low 32. For -1 both halves are all ones and cancel to 0; for
// 1 << 32 the result is 0 ^ 1 = 1; for the largest value FFFFFFFF ^ 7FFFFFFF leaves only the sign
// bit.
TEST(HashCodeTest, IntegerFoldsItsHalves) {
    EXPECT_EQ(hashCode(std::int64_t{0}), 0);
    EXPECT_EQ(hashCode(std::int64_t{1042}), 1042);
    EXPECT_EQ(hashCode(std::int64_t{-1}), 0);
    EXPECT_EQ(hashCode(std::int64_t{1} << 32), 1);
    EXPECT_EQ(hashCode(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(hashCode(std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int32_t>::min());
}

TEST(TagMapTest, PutKeepsTheFirstPositionAndTakesTheLastValue) {
    TagMap tags;
    tags.put("release", "7.3");
    tags.put("env", "qa");
    // Replaces the value in place, so release stays ahead of env instead of moving to the end.
    tags.put("release", "7.4");
    tags.put("Env", "prod");  // names compare with their case
    const std::vector<TagMap::Entry> expected = {
        {"release", "7.4"}, {"env", "qa"}, {"Env", "prod"}};
    EXPECT_EQ(std::vector<TagMap::Entry>(tags.begin(), tags.end()), expected);
    EXPECT_EQ(tags.size(), 3u);
    // Ends the test on null, because the next check dereferences the pointer.
    ASSERT_NE(tags.get("env"), nullptr);
    EXPECT_EQ(*tags.get("env"), "qa");
    EXPECT_EQ(tags.get("ENV"), nullptr);
    EXPECT_EQ(tags.toString(), "{release=7.4, env=qa, Env=prod}");
    EXPECT_EQ(TagMap().toString(), "{}");
    EXPECT_TRUE(TagMap().empty());
}

// Entry hashes are added up, and a sum does not depend on order, which keeps the hash in step with
// an equality that ignores order.
TEST(TagMapTest, EqualityAndHashIgnoreTheOrder) {
    const TagMap forward{{"zeta", "1"}, {"alpha", "2"}};
    const TagMap backward{{"alpha", "2"}, {"zeta", "1"}};
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.hashCode(), backward.hashCode());
    EXPECT_NE(forward, (TagMap{{"zeta", "1"}, {"alpha", "3"}}));
    EXPECT_NE(forward, (TagMap{{"zeta", "1"}}));
    EXPECT_NE(forward, (TagMap{{"zeta", "1"}, {"alpha", "2"}, {"beta", ""}}));
    EXPECT_NE(forward, (TagMap{{"zeta", "1"}, {"Alpha", "2"}}));
    // Sum of name hash ^ value hash: "a" ^ "b" is 97 ^ 98.
    EXPECT_EQ((TagMap{{"a", "b"}}).hashCode(), 97 ^ 98);
    // The empty value hashes to 0, so the second entry adds 99 ^ 0 = 99 to the 3 from 97 ^ 98.
    EXPECT_EQ((TagMap{{"a", "b"}, {"c", ""}}).hashCode(), (97 ^ 98) + 99);
    EXPECT_EQ(TagMap().hashCode(), 0);
}

// flow is absent while descript is present but empty, so both states are covered.
SnapshotRequest sampleSnapshot() {
    return SnapshotRequest("crm-db", "branch-01", std::nullopt,
                           TagMap{{"release", "7.4"}, {"env", "qa"}}, "");
}

// No member is absent here, so each reset in the equality test is a real change.
RestoreRequest sampleRestore() {
    return RestoreRequest("branch-01", "crm-staging", TagMap{{"env", "qa"}}, 1042, "crm-staging");
}

TEST(SnapshotRequestTest, EqualExactlyWhenEveryMemberIsEqual) {
    const SnapshotRequest base = sampleSnapshot();
    EXPECT_EQ(base, sampleSnapshot());
    EXPECT_EQ(base.hashCode(), sampleSnapshot().hashCode());

    SnapshotRequest reordered = base;
    reordered.tags = TagMap{{"env", "qa"}, {"release", "7.4"}};
    EXPECT_EQ(base, reordered);
    EXPECT_EQ(base.hashCode(), reordered.hashCode());

    // Setting flow to "" turns absent into empty, and tags are tried as absent, empty and altered.
    // Hashes of the changed objects are not compared, since unequal objects may share one.
    const std::vector<std::function<void(SnapshotRequest&)>> changes = {
        [](SnapshotRequest& r) { r.data = "CRM-DB"; },
        [](SnapshotRequest& r) { r.data.reset(); },
        [](SnapshotRequest& r) { r.agent = "branch-02"; },
        [](SnapshotRequest& r) { r.flow = ""; },
        [](SnapshotRequest& r) { r.tags.reset(); },
        [](SnapshotRequest& r) { r.tags = TagMap(); },
        [](SnapshotRequest& r) { r.tags->put("env", "prod"); },
        [](SnapshotRequest& r) { r.descript.reset(); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh copy each round keeps the changes from adding up.
        SnapshotRequest changed = base;
        changes[i](changed);
        EXPECT_NE(base, changed);
    }
}

TEST(RestoreRequestTest, EqualExactlyWhenEveryMemberIsEqual) {
    const RestoreRequest base = sampleRestore();
    EXPECT_EQ(base, sampleRestore());
    EXPECT_EQ(base.hashCode(), sampleRestore().hashCode());

    // The changed case and the trailing space show that texts are compared exactly.
    const std::vector<std::function<void(RestoreRequest&)>> changes = {
        [](RestoreRequest& r) { r.agent = "Branch-01"; },
        [](RestoreRequest& r) { r.targetDatasource.reset(); },
        [](RestoreRequest& r) { r.tags.reset(); },
        [](RestoreRequest& r) { r.versionId = 1043; },
        [](RestoreRequest& r) { r.versionId.reset(); },
        [](RestoreRequest& r) { r.confirmDatasource = "crm-staging "; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        RestoreRequest changed = base;
        changes[i](changed);
        EXPECT_NE(base, changed);
    }
}

// Members fold as h = 31 * h + member hash, with an absent member counting as 0. The tag map is
// third of five, so its hash 3 is multiplied by 31 twice, giving 2883; versionId is fourth, so 1
// becomes 31.
TEST(RequestHashTest, CombinesTheMembersInOrder) {
    EXPECT_EQ(SnapshotRequest().hashCode(), 0);
    EXPECT_EQ(RestoreRequest().hashCode(), 0);
    // 97 for "a", then four more steps of 31 * h.
    EXPECT_EQ(
        SnapshotRequest("a", std::nullopt, std::nullopt, std::nullopt, std::nullopt).hashCode(),
        97 * 31 * 31 * 31 * 31);
    EXPECT_EQ(
        SnapshotRequest(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "a").hashCode(),
        97);
    EXPECT_EQ(RestoreRequest(std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt).hashCode(),
              31);
    EXPECT_EQ(
        RestoreRequest(std::nullopt, std::nullopt, TagMap{{"a", "b"}}, std::nullopt, std::nullopt)
            .hashCode(),
        (97 ^ 98) * 31 * 31);
    // 2^31 times any odd factor stays 2^31 modulo 2^32: the steps wrap around.
    EXPECT_EQ(SnapshotRequest("polygenelubricants", std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt)
                  .hashCode(),
              std::numeric_limits<std::int32_t>::min());
}

TEST(RequestTextTest, ShowsEveryMemberAbsentOnesAsNull) {
    EXPECT_EQ(sampleSnapshot().toString(),
              "SnapshotRequest[data=crm-db, agent=branch-01, flow=null, "
              "tags={release=7.4, env=qa}, descript=]");
    EXPECT_EQ(SnapshotRequest().toString(),
              "SnapshotRequest[data=null, agent=null, flow=null, tags=null, descript=null]");
    EXPECT_EQ(sampleRestore().toString(),
              "RestoreRequest[agent=branch-01, targetDatasource=crm-staging, tags={env=qa}, "
              "versionId=1042, confirmDatasource=crm-staging]");
    // Values are inserted without quotes or escapes, so the "[" appears bare. The smallest id is
    // written as a subtraction because 9223372036854775808 alone does not fit a signed 64-bit
    // literal.
    EXPECT_EQ(
        RestoreRequest(std::nullopt, "[", TagMap(), -9'223'372'036'854'775'807 - 1, "").toString(),
        "RestoreRequest[agent=null, targetDatasource=[, tags={}, "
        "versionId=-9223372036854775808, confirmDatasource=]");
}

TEST(ExecutionRefTest, ValueSemantics) {
    EXPECT_EQ(ExecutionRef(42, std::nullopt).toString(), "ExecutionRef[id=42, status=null]");
    EXPECT_EQ(ExecutionRef(-7, "RUNNING").toString(), "ExecutionRef[id=-7, status=RUNNING]");
    EXPECT_EQ(ExecutionRef(42, std::nullopt), ExecutionRef(42, std::nullopt));
    EXPECT_EQ(ExecutionRef(42, "X"), ExecutionRef(42, "X"));
    EXPECT_NE(ExecutionRef(42, "X"), ExecutionRef(43, "X"));
    EXPECT_NE(ExecutionRef(42, "X"), ExecutionRef(42, "x"));
    EXPECT_NE(ExecutionRef(42, ""), ExecutionRef(42, std::nullopt));

    const std::hash<ExecutionRef> hash;
    EXPECT_EQ(hash(ExecutionRef(42, "SUCCESS")), hash(ExecutionRef(42, "SUCCESS")));
    // The third element repeats the first, so three of the four remain.
    const std::unordered_set<ExecutionRef> refs = {
        {1, std::nullopt}, {1, "A"}, {1, std::nullopt}, {2, "A"}};
    EXPECT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs.count(ExecutionRef(1, "A")), 1u);
}

}  // namespace
}  // namespace torvek::api
