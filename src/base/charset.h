#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The "charset" parameter of a Content-Type value: matched without regard to case, unquoted,
// with the spaces around it removed. Nullopt when there is none.
std::optional<std::string> charsetParameter(std::string_view contentType);

// Decodes a response body to UTF-8 by the charset its Content-Type names: UTF-8, US-ASCII,
// ISO-8859-1, windows-1252, UTF-16 (by its byte order mark, big-endian without one), UTF-16BE
// and UTF-16LE, under their usual aliases. UTF-8 when no charset or an unsupported one is named.
// Bytes that do not form a character become U+FFFD; nothing else is added or removed, except
// the byte order mark that UTF-16 reads its byte order from.
std::string decodeBody(std::string_view bytes, std::string_view contentType);

}  // namespace base
