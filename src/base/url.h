#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// What a transport needs from an absolute http or https URL.
struct UrlParts {
    std::string scheme;        // "http" or "https", lower case
    std::string host;          // as written; an IPv6 literal keeps its brackets
    int port = 0;              // the explicit port, or 80 / 443 by scheme
    std::string pathAndQuery;  // at least "/"; the fragment is left out
};

// Nullopt when `url` is an absolute http or https URL (scheme in any letter case) with a host,
// only characters a URI may hold, and an authority as RFC 3986 writes it (user information of
// its own characters, then a registered name or an IPv6 literal, then a port); otherwise a short
// message for the user that quotes the URL. IP literals of a later version are refused.
std::optional<std::string> urlProblem(std::string_view url);
// The pieces of a URL that urlProblem accepts; nullopt exactly when it reports a problem.
std::optional<UrlParts> parseUrl(std::string_view url);

// False when the UTF-8 text holds a control character other than tab, a code point above
// U+00FF, or malformed UTF-8: such a value cannot be sent in an HTTP header.
bool isValidHeaderValue(std::string_view utf8);

}  // namespace base
