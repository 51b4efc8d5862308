#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes the code point that starts at `pos` and moves `pos` past it. A malformed, overlong,
// surrogate or truncated sequence yields one U+FFFD for its longest valid prefix (at least one
// byte), so decoding never stops early. `pos` must be below `text.size()`.
char32_t nextCodePoint(std::string_view text, std::size_t& pos);
// Decodes UTF-8 into code points; every malformed or truncated sequence becomes one U+FFFD.
std::vector<char32_t> decodeUtf8(std::string_view text);
// Appends the UTF-8 form of a code point (surrogates and values beyond U+10FFFF as U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);
// The text with every malformed or truncated sequence replaced by one U+FFFD, as decodeUtf8
// reads it; well-formed text comes back unchanged.
std::string wellFormedUtf8(std::string_view text);

// White space as the blank test judges it: U+0009..U+000D, U+001C..U+001F, U+0020, and the
// Unicode space, line and paragraph separators except the no-break spaces U+00A0, U+2007, U+202F.
bool isWhitespace(char32_t codePoint);
// Empty, or white space only. Judged code point by code point over the UTF-8 text.
bool isBlank(std::string_view text);
// Removes every character U+0020 or below from both ends, and nothing else.
std::string_view trim(std::string_view text);

}  // namespace base
