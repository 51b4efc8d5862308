/*
 * Checks how a charset is picked out of a Content-Type value and how a body's bytes become UTF-8
 * by it. Two tables pair inputs with exact results for charsetParameter and decodeBody. A last
 * test sweeps generated bytes through seven charsets and asks only for well-formed output, which
 * isWellFormedUtf8 judges by a round trip through decodeUtf8 and appendUtf8.
 */
#include "base/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace base {
namespace {

TEST(CharsetParameterTest, FindsTheParameter) {
    struct Case {
        std::string contentType;
        std::optional<std::string> charset;
    };
    // An absent parameter gives nullopt but an empty one gives an empty string, so callers can
    // tell them apart. The parameter's name matches in either case, while its value keeps the case
    // it was written in. A semicolon inside quotes starts no new parameter, and text before the
    // first semicolon is not taken for one.
    const Case cases[] = {
        {"", std::nullopt},
        {"application/json", std::nullopt},
        {"application/json;", std::nullopt},
        {"application/json; charset=utf-8", "utf-8"},
        {"application/json;charset=UTF-8", "UTF-8"},
        {"application/json; CHARSET = Latin1 ", "Latin1"},
        {"application/json; charset=\"utf-16\"", "utf-16"},
        {"application/json; charset=\" utf-16 \"", "utf-16"},
        {"text/plain; format=flowed; charset=latin1; q=1", "latin1"},
        {"text/plain; note=\"a;charset=x\"; charset=utf-16le", "utf-16le"},
        {"text/plain; flag; charset=ascii", "ascii"},
        {"text/plain; charset=", ""},
        {"text/plain; charset=\"unterminated", "unterminated"},
        {"charset=latin1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(charsetParameter(c.contentType), c.charset);
    }
}

TEST(DecodeBodyTest, DecodesByTheNamedCharset) {
    struct Case {
        std::string bytes;
        std::string contentType;
        std::string text;
    };
    // Byte strings holding a zero byte need an explicit length, since a plain literal would end
    // there. The truncated E2 82 yields a single U+FFFD in UTF-8, whereas US-ASCII replaces 80 and
    // FF one by one. Half a UTF-16 unit at the end also becomes U+FFFD.
    const Case cases[] = {
        {"h\xC3\xA9", "", "h\xC3\xA9"},
        {"h\xC3\xA9", "application/json", "h\xC3\xA9"},
        {"h\xC3\xA9", "application/json; charset=utf-8", "h\xC3\xA9"},
        {"\xEF\xBB\xBF{}", "application/json;charset=UTF-8", "\xEF\xBB\xBF{}"},
        {"a\xFFz", "", "a\xEF\xBF\xBDz"},
        {"a\xE2\x82", "application/json; charset=utf8", "a\xEF\xBF\xBD"},
        // Unsupported or empty names fall back to UTF-8.
        {"h\xC3\xA9", "text/plain; charset=x-unknown", "h\xC3\xA9"},
        {"h\xE9", "text/plain; charset=x-unknown", "h\xEF\xBF\xBD"},
        {"h\xE9", "text/plain; charset=", "h\xEF\xBF\xBD"},
        {"h\xE9", "text/plain; charset=ISO-8859-1", "h\xC3\xA9"},
        {"h\xE9", "text/plain; charset=latin1", "h\xC3\xA9"},
        {"h\xE9", "text/plain; charset=\"iso-8859-1\"", "h\xC3\xA9"},
        {"h\xE9\x80", "text/plain;  CHARSET = Latin1 ", "h\xC3\xA9\xC2\x80"},
        {"a\x80\xFF", "text/plain; charset=US-ASCII", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x80\x81\xE9", "text/plain; charset=windows-1252", "\xE2\x82\xAC\xEF\xBF\xBD\xC3\xA9"},
        // UTF-16 reads its byte order from the mark and drops it; big-endian without one.
        {std::string("\xFE\xFF\0h\0\xE9", 6), "text/plain; charset=utf-16", "h\xC3\xA9"},
        {std::string("\xFF\xFEh\0\xE9\0", 6), "text/plain; charset=UTF-16", "h\xC3\xA9"},
        {std::string("\0h", 2), "text/plain; charset=utf-16", "h"},
        // The explicit byte orders keep a leading U+FEFF as text.
        {std::string("\xFE\xFF\0h", 4), "text/plain; charset=utf-16be", "\xEF\xBB\xBFh"},
        {std::string("h\0", 2), "text/plain; charset=UTF-16LE", "h"},
        {std::string("\x3D\xD8\0\xDE", 4), "text/plain; charset=utf-16le", "\xF0\x9F\x98\x80"},
        {std::string("\xD8\x3D\xDE\0", 4), "text/plain; charset=utf-16be", "\xF0\x9F\x98\x80"},
        // A lone surrogate is replaced and the unit after it still read.
        {std::string("\xD8\x3D\0z", 4), "text/plain; charset=utf-16be", "\xEF\xBF\xBDz"},
        {std::string("\xD8\x3D\xD8\x3D\xDE\0", 6), "text/plain; charset=utf-16be",
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {std::string("\xDE\0", 2), "text/plain; charset=utf-16be", "\xEF\xBF\xBD"},
        {"\xD8\x3D", "text/plain; charset=utf-16be", "\xEF\xBF\xBD"},
        {std::string("\0h\0", 3), "text/plain; charset=utf-16be", "h\xEF\xBF\xBD"},
        {"\xFE", "text/plain; charset=utf-16", "\xEF\xBF\xBD"},
        {"", "text/plain; charset=utf-16", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(decodeBody(c.bytes, c.contentType), c.text);
    }
}

// A malformed byte decodes to U+FFFD and comes back as EF BF BD, so the comparison fails; a U+FFFD
// already encoded in the text survives unchanged.
bool isWellFormedUtf8(const std::string& text) {
    std::string reencoded;
    for (char32_t c : decodeUtf8(text)) appendUtf8(reencoded, c);
    return reencoded == text;
}

TEST(DecodeBodyTest, AlwaysProducesWellFormedUtf8) {
    // Every byte alone, and every 16-bit value in sequence, so each surrogate meets neighbours
    // of both kinds; once more with an odd byte at the end.
    std::vector<std::string> inputs;
    // The count constructor makes a string of length one even for byte 0.
    for (int byte = 0; byte < 256; ++byte) inputs.emplace_back(1, static_cast<char>(byte));
    std::string allPairs;
    // With the high byte first, UTF-16BE reads the units in ascending order, so DBFF followed by
    // DC00 is the one valid pair. The leading 00 00 is no byte order mark, so plain utf-16 reads
    // the same units.
    for (int unit = 0; unit < 0x10000; ++unit) {
        allPairs.push_back(static_cast<char>(unit >> 8));
        allPairs.push_back(static_cast<char>(unit & 0xFF));
    }
    inputs.push_back(allPairs);
    inputs.push_back(allPairs + "\xD8");

    const std::string charsets[] = {"utf-8",  "us-ascii", "latin1",  "windows-1252",
                                    "utf-16", "utf-16be", "utf-16le"};
    for (const std::string& charset : charsets) {
        // In a failure message, inputs 0 to 255 are the single byte of that value, 256 is the
        // sweep and 257 the sweep with the odd byte.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_TRUE(isWellFormedUtf8(decodeBody(inputs[i], "text/plain; charset=" + charset)))
                << charset << ", input " << i;
        }
    }
}

}  // namespace
}  // namespace base
