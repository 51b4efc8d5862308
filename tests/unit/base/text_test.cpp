#include "base/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

using ::testing::ElementsAreArray;

constexpr char32_t kFffd = kReplacementCharacter;

std::string hex(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        out += "\\x";
        out += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4];
        out += "0123456789ABCDEF"[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

TEST(WhitespaceTest, JudgesEachCodePoint) {
    struct Case {
        char32_t codePoint;
        bool whitespace;
    };
    const Case cases[] = {
        {0x08, false},   {0x09, true},    {0x0A, true},    {0x0B, true},    {0x0C, true},
        {0x0D, true},    {0x0E, false},   {0x1B, false},   {0x1C, true},    {0x1F, true},
        {0x20, true},    {0x21, false},   {0x00, false},   {0x01, false},   {0x7F, false},
        {0x85, false},   {0xA0, false},   {0x1680, true},  {0x180E, false}, {0x2000, true},
        {0x2006, true},  {0x2007, false}, {0x2008, true},  {0x200A, true},  {0x200B, false},
        {0x2028, true},  {0x2029, true},  {0x202F, false}, {0x205F, true},  {0x3000, true},
        {0xFEFF, false}, {kFffd, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWhitespace(c.codePoint), c.whitespace)
            << "U+" << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
}

TEST(BlankAndTrimTest, AreDifferentRules) {
    struct Case {
        std::string text;
        bool blank;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {" \t\r\n\v\f", true, ""},
        {"\x1C\x1D\x1E\x1F", true, ""},
        {" a b ", false, "a b"},
        // Em space: blank, but above U+0020 and so never trimmed.
        {"\xE2\x80\x83", true, "\xE2\x80\x83"},
        {" \xE2\x80\x83x\xE2\x80\x83 ", false, "\xE2\x80\x83x\xE2\x80\x83"},
        // Control characters: trimmed, but not white space.
        {"\x01", false, ""},
        {std::string("\0", 1), false, ""},
        {"\x01z\x7F", false, "z\x7F"},
        {"\xC2\x85", false, "\xC2\x85"},                                 // next line
        {"\xC2\xA0", false, "\xC2\xA0"},                                 // no-break space
        {"\xE2\x80\x87", false, "\xE2\x80\x87"},                         // figure space
        {"\xE2\x80\xAF", false, "\xE2\x80\xAF"},                         // narrow no-break space
        {"\xE2\x80\xA8\xE2\x80\xA9", true, "\xE2\x80\xA8\xE2\x80\xA9"},  // line, paragraph sep.
        {"\xE3\x80\x80 ", true, "\xE3\x80\x80"},                         // ideographic space
        // A truncated em space is a malformed byte sequence, not white space.
        {"\xE2\x80", false, "\xE2\x80"},
        {" \xE2\x80 ", false, "\xE2\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.text));
        EXPECT_EQ(isBlank(c.text), c.blank);
        EXPECT_EQ(trim(c.text), c.trimmed);
    }
}

TEST(Utf8Test, DecodesWellFormedAndReplacesMalformedSequences) {
    struct Case {
        std::string bytes;
        std::vector<char32_t> codePoints;
    };
    const Case cases[] = {
        {"", {}},
        {"Az", {'A', 'z'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        // Overlong forms: C0/C1 never lead, E0 and F0 narrow their second byte.
        {"\xC0\xAF", {kFffd, kFffd}},
        {"\xE0\x80\xAF", {kFffd, kFffd, kFffd}},
        {"\xF0\x8F\xBF\xBF", {kFffd, kFffd, kFffd, kFffd}},
        // Surrogates and values past U+10FFFF.
        {"\xED\xA0\x80", {kFffd, kFffd, kFffd}},
        {"\xED\x9F\xBF", {0xD7FF}},
        {"\xF4\x90\x80\x80", {kFffd, kFffd, kFffd, kFffd}},
        {"\xF5\x80", {kFffd, kFffd}},
        {"\xFF\xFE", {kFffd, kFffd}},
        // Lone continuation bytes.
        {"\x80", {kFffd}},
        {"a\xBFz", {'a', kFffd, 'z'}},
        // A truncated sequence is one replacement, and the byte that broke it is read afresh.
        {"\xE2\x82", {kFffd}},
        {"\xE2\x82z", {kFffd, 'z'}},
        {"\xF0\x9F\x98", {kFffd}},
        {"\xC3\xC3\xA9", {kFffd, 0xE9}},
        {"a\xC3", {'a', kFffd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.bytes));
        EXPECT_THAT(decodeUtf8(c.bytes), ElementsAreArray(c.codePoints));
    }
}

TEST(Utf8Test, StopsAtTheEndOfTheViewEvenWhenTheBufferGoesOn) {
    const std::string euro = "\xE2\x82\xAC";
    for (std::size_t length = 1; length < euro.size(); ++length) {
        EXPECT_THAT(decodeUtf8(std::string_view(euro).substr(0, length)),
                    ElementsAreArray({kFffd}));
    }
}

TEST(Utf8Test, EncodesEachLengthAndReplacesWhatIsNoCharacter) {
    struct Case {
        char32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string("\0", 1)},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + c.bytes)
            << "U+" << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
}

TEST(Utf8Test, EveryScalarValueSurvivesEncodingAndDecoding) {
    std::string encoded;
    std::vector<char32_t> expected;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        appendUtf8(encoded, c);
        expected.push_back(c);
    }
    EXPECT_EQ(decodeUtf8(encoded), expected);
}

}  // namespace
}  // namespace base
