#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

// Windows hands out text as UTF-16, the rest of the program works in UTF-8. Neither direction
// fails: a lone surrogate or a malformed UTF-8 sequence becomes U+FFFD.
std::string toUtf8(std::wstring_view text);
std::wstring toUtf16(std::string_view text);

}  // namespace platform::windows
