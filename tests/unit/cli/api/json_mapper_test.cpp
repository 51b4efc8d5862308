#include "cli/api/json_mapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace torvek::api {
namespace {

using std::nullopt;

class JsonMapperWriteTest : public ::testing::Test {
protected:
    static SnapshotRequest snapshotWithDescript(std::string descript) {
        return SnapshotRequest(nullopt, nullopt, nullopt, nullopt, std::move(descript));
    }
    JsonMapper mapper;
};

TEST_F(JsonMapperWriteTest, SnapshotExample) {
    const SnapshotRequest request("crm-db", "branch-01", nullopt,
                                  TagMap{{"release", "7.4"}, {"env", "qa"}}, "");
    const std::string body = mapper.write(request);
    EXPECT_EQ(body, R"({"data":"crm-db","agent":"branch-01","tags":{"release":"7.4","env":"qa"},)"
                    R"("descript":""})");
    EXPECT_EQ(body.size(), 87u);
}

TEST_F(JsonMapperWriteTest, RestoreExamples) {
    const RestoreRequest byVersion("branch-01", "crm-staging", nullopt, 1042, "crm-staging");
    const std::string body = mapper.write(byVersion);
    EXPECT_EQ(body, R"({"agent":"branch-01","targetDatasource":"crm-staging","versionId":1042,)"
                    R"("confirmDatasource":"crm-staging"})");
    EXPECT_EQ(body.size(), 105u);

    const RestoreRequest byTags("branch-01", "crm-staging", TagMap{{"env", "qa"}}, nullopt,
                                nullopt);
    EXPECT_EQ(mapper.write(byTags),
              R"({"agent":"branch-01","targetDatasource":"crm-staging","tags":{"env":"qa"}})");

    const RestoreRequest both("a", "t", TagMap{{"env", "qa"}}, 7, nullopt);
    EXPECT_EQ(mapper.write(both),
              R"({"agent":"a","targetDatasource":"t","tags":{"env":"qa"},"versionId":7})");
}

TEST_F(JsonMapperWriteTest, AbsentMembersAreLeftOutAndEmptyOnesWritten) {
    EXPECT_EQ(mapper.write(SnapshotRequest("crm-db", "branch-01", nullopt, nullopt, nullopt)),
              R"({"data":"crm-db","agent":"branch-01"})");
    EXPECT_EQ(mapper.write(SnapshotRequest()), "{}");
    EXPECT_EQ(mapper.write(RestoreRequest()), "{}");
    EXPECT_EQ(mapper.write(SnapshotRequest("", "", "", TagMap(), "")),
              R"({"data":"","agent":"","flow":"","tags":{},"descript":""})");
    EXPECT_EQ(mapper.write(RestoreRequest("", "", TagMap(), 0, "")),
              R"({"agent":"","targetDatasource":"","tags":{},"versionId":0,)"
              R"("confirmDatasource":""})");
    // Nothing is trimmed.
    EXPECT_EQ(mapper.write(RestoreRequest(nullopt, nullopt, TagMap{{" n ", " v "}}, nullopt,
                                          " crm-staging\t")),
              R"({"tags":{" n ":" v "},"confirmDatasource":" crm-staging\t"})");
}

TEST_F(JsonMapperWriteTest, TagsKeepTheirOwnOrder) {
    EXPECT_EQ(
        mapper.write(SnapshotRequest(nullopt, nullopt, nullopt,
                                     TagMap{{"zeta", "1"}, {"alpha", "2"}, {"mid", ""}}, nullopt)),
        R"({"tags":{"zeta":"1","alpha":"2","mid":""}})");
    EXPECT_EQ(mapper.write(SnapshotRequest(nullopt, nullopt, nullopt,
                                           TagMap{{"na\"me", "a=b=c"}, {"e", "="}}, nullopt)),
              R"({"tags":{"na\"me":"a=b=c","e":"="}})");
}

TEST_F(JsonMapperWriteTest, VersionIdIsAPlainInteger) {
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-1, "-1"},
        {1042, "1042"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mapper.write(RestoreRequest(nullopt, nullopt, nullopt, c.value, nullopt)),
                  std::string(R"({"versionId":)") + c.text + "}");
    }
}

TEST_F(JsonMapperWriteTest, EscapesOnlyWhatJsonRequires) {
    const struct {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"quotation mark", "\"", R"(\")"},
        {"reverse solidus", "\\", R"(\\)"},
        {"backspace", "\b", R"(\b)"},
        {"tab", "\t", R"(\t)"},
        {"line feed", "\n", R"(\n)"},
        {"form feed", "\f", R"(\f)"},
        {"carriage return", "\r", R"(\r)"},
        {"U+0000", std::string(1, '\0'), R"(\u0000)"},
        {"U+0001", "\x01", R"(\u0001)"},
        {"U+000B", "\x0b", R"(\u000B)"},
        {"U+001A", "\x1a", R"(\u001A)"},
        {"U+001F", "\x1f", R"(\u001F)"},
        {"solidus", "/", "/"},
        {"U+007F", "\x7f", "\x7f"},
        {"space", " ", " "},
        {"accented letters", "d\u00e9j\u00e0 vu", "d\u00e9j\u00e0 vu"},
        {"U+0085 and U+2028", "\u0085\u2028", "\u0085\u2028"},
        {"beyond the BMP", "\U0001F600", "\U0001F600"},
        {"mixed", "say \"hi\"\n\tto /dev/null", R"(say \"hi\"\n\tto /dev/null)"},
        // Malformed UTF-8 (raw command-line bytes) becomes U+FFFD so the body stays UTF-8.
        {"stray byte",
         "a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"truncated sequence", "a\xc3", "a\uFFFD"},
        {"encoded surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = "\"" + c.written + "\"";
        EXPECT_EQ(mapper.write(snapshotWithDescript(c.text)), "{\"descript\":" + quoted + "}");
        EXPECT_EQ(mapper.write(
                      RestoreRequest(nullopt, nullopt, TagMap{{c.text, c.text}}, nullopt, nullopt)),
                  "{\"tags\":{" + quoted + ":" + quoted + "}}");
    }
}

// ---- reading

TEST(JsonMapperReadTest, BlankTextIsAMissingDocument) {
    const JsonMapper mapper;
    for (const std::string text : {"", " ", "\t\r\n ", "\n\n"}) {
        EXPECT_FALSE(mapper.readTree(text).root().has_value()) << '"' << text << '"';
    }
}

TEST(JsonMapperReadTest, RefusesWhatStrictJsonRefuses) {
    const JsonMapper mapper;
    const std::vector<std::string> texts = {
        "{",
        "[1,]",
        R"({"a":1,})",
        "[01]",
        R"({"id":-})",
        "[1.]",
        "[.5]",
        "[1e]",
        "[+1]",
        "NaN",
        "[Infinity]",
        "'a'",
        "{a:1}",
        "/* c */ {}",
        "// c\n{}",
        "[1 2]",
        R"(["\x"])",
        "[\"\t\"]",
        "tru",
        "\f{}",
        "\v{}",
        "\u00a0{}",
        std::string(1, '\0'),
        std::string(" \0", 2),
        std::string("[\"\0\"]", 5),
    };
    for (const std::string& text : texts) {
        EXPECT_THROW(mapper.readTree(text), JsonParseError) << text;
    }
}

TEST(JsonMapperReadTest, StopsAfterTheFirstCompleteValue) {
    const JsonMapper mapper;
    const struct {
        std::string text;
        JsonKind kind;
    } cases[] = {
        {R"({"id":42} trailing {garbage)", JsonKind::kObject},
        {"[1]]", JsonKind::kArray},
        {"1 2", JsonKind::kNumber},
        {"null,", JsonKind::kNull},
        {std::string("{}\0{", 4), JsonKind::kObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const JsonTree tree = mapper.readTree(c.text);
        ASSERT_TRUE(tree.root());
        EXPECT_EQ(tree.root()->kind(), c.kind);
    }
}

TEST(JsonMapperReadTest, KeepsKindsTextsAndExactNumbers) {
    const JsonMapper mapper;
    const JsonTree tree = mapper.readTree(
        R"( {"n":null,"t":true,"f":false,"i":-12,"big":123456789012345678901234567890,)"
        R"("d":1.50e3,"s":"a\u00e9\n\ud83d\ude00","\u0069d":[1,[2]],"o":{}} )");
    ASSERT_TRUE(tree.root());
    const JsonNode root = *tree.root();
    ASSERT_EQ(root.kind(), JsonKind::kObject);

    std::vector<std::string> names;
    for (const auto& [name, value] : root.members()) names.emplace_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"n", "t", "f", "i", "big", "d", "s", "id", "o"}));

    EXPECT_EQ(root.member("n")->kind(), JsonKind::kNull);
    EXPECT_TRUE(root.member("t")->boolean());
    EXPECT_EQ(root.member("f")->kind(), JsonKind::kBoolean);
    EXPECT_FALSE(root.member("f")->boolean());
    EXPECT_EQ(root.member("i")->text(), "-12");
    EXPECT_TRUE(root.member("i")->isIntegral());
    EXPECT_EQ(root.member("big")->text(), "123456789012345678901234567890");
    EXPECT_TRUE(root.member("big")->isIntegral());
    EXPECT_EQ(root.member("d")->kind(), JsonKind::kNumber);
    EXPECT_EQ(root.member("d")->text(), "1.50e3");
    EXPECT_FALSE(root.member("d")->isIntegral());
    EXPECT_EQ(root.member("s")->kind(), JsonKind::kString);
    EXPECT_EQ(root.member("s")->text(), "a\u00e9\n\U0001F600");
    const std::vector<JsonNode> elements = root.member("id")->elements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].text(), "1");
    EXPECT_EQ(elements[1].kind(), JsonKind::kArray);
    EXPECT_EQ(elements[1].elements().at(0).text(), "2");
    EXPECT_TRUE(root.member("o")->members().empty());
    EXPECT_FALSE(root.member("missing"));
    EXPECT_FALSE(root.member("I"));
}

TEST(JsonMapperReadTest, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
    const JsonMapper mapper;
    const struct {
        const char* what;
        std::string escaped;  // the text of a JSON string, without its quotes
        std::string decoded;
    } cases[] = {
        {"lone low", R"(a\udc00b)", "a\uFFFDb"},
        {"lone high at the end", R"(\ud83d)", "\uFFFD"},
        {"lone high before a plain character", R"(\uD83Dx)", "\uFFFDx"},
        {"lone high before another escape", R"(\ud83d\u0041\n)", "\uFFFDA\n"},
        {"high, then a pair", R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},
        {"low before high", R"(\ude00\ud83d)", "\uFFFD\uFFFD"},
        {"a pair stays a pair", R"(\ud83d\ude00\uDBFF\uDFFF)", "\U0001F600\U0010FFFF"},
        {"an escaped backslash is no escape", R"(\\ud83d)", R"(\ud83d)"},
        {"after an escaped quote", R"(\"\ud800)", "\"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const JsonTree tree =
            mapper.readTree(R"({"id":42,")" + c.escaped + R"(":")" + c.escaped + R"("})");
        const auto members = tree.root()->members();
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(members[0].second.text(), "42");
        EXPECT_EQ(members[1].first, c.decoded);
        EXPECT_EQ(members[1].second.text(), c.decoded);
    }
    // Outside a string an escape is still no JSON.
    EXPECT_THROW(mapper.readTree(R"({"id":\ud83d})"), JsonParseError);
    EXPECT_THROW(mapper.readTree(R"({"id":"\ud83d\uZZZZ"})"), JsonParseError);
}

TEST(JsonMapperReadTest, MemberLookupFindsNothingOutsideObjectsAndTheLastOfRepeatedNames) {
    const JsonMapper mapper;
    for (const char* text : {R"(["id"])", R"("id")", "null", "7", "true"}) {
        EXPECT_FALSE(mapper.readTree(text).root()->member("id")) << text;
    }
    EXPECT_EQ(mapper.readTree(R"({"id":1,"id":2})").root()->member("id")->text(), "2");
    EXPECT_FALSE(mapper.readTree(R"({"x":{"id":1}})").root()->member("id"));
}

TEST(JsonMapperReadTest, DeepNestingNeedsNoCallStack) {
    const JsonMapper mapper;
    constexpr std::size_t kDepth = 200'000;
    const std::string open(kDepth, '[');
    const std::string close(kDepth, ']');

    const JsonTree tree = mapper.readTree(open + close);
    ASSERT_TRUE(tree.root());
    std::size_t depth = 0;
    for (std::optional<JsonNode> node = tree.root(); node;) {
        ASSERT_EQ(node->kind(), JsonKind::kArray);
        ++depth;
        const std::vector<JsonNode> elements = node->elements();
        node = elements.empty() ? std::nullopt : std::optional<JsonNode>(elements.front());
    }
    EXPECT_EQ(depth, kDepth);

    EXPECT_THROW(mapper.readTree(open), JsonParseError);
    const JsonTree object = mapper.readTree(R"({"x":)" + open + close + R"(,"id":9})");
    EXPECT_EQ(object.root()->member("id")->text(), "9");
}

}  // namespace
}  // namespace torvek::api
