#include "base/url.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/ascii.h"
#include "base/text.h"

namespace base {

namespace {

bool isHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isUnreserved(char c) {
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
bool isGenDelim(char c) {
    return std::string_view(":/?#[]@").find(c) != std::string_view::npos;
}

std::string problem(std::string_view reason, std::string_view url) {
    std::string message = "invalid URL: ";
    message += reason;
    message += ": ";
    message += url;
    return message;
}

std::string atIndex(std::string_view what, std::size_t index) {
    return std::string(what) + " at index " + std::to_string(index);
}

// Either the pieces or the reason they could not be had.
using Parsed = std::variant<UrlParts, std::string>;

// Every character must be one a URI may hold, and "%" must start an escape of two hex digits.
std::optional<std::string> characterProblem(std::string_view url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '%') {
            if (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])) {
                return atIndex("malformed escape", i);
            }
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !isGenDelim(c)) {
            return atIndex("illegal character", i);
        }
    }
    return std::nullopt;
}

// Only unreserved characters, escapes (checked already), sub-delimiters and those in `also`: a
// registered name with none, the user information with ":".
bool holdsOnly(std::string_view text, std::string_view also) {
    for (char c : text) {
        if (!isUnreserved(c) && !isSubDelim(c) && c != '%' &&
            also.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// 0 to 255 in decimal, without leading zeros.
bool isDecOctet(std::string_view text) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) return false;
    int value = 0;
    for (char c : text) {
        if (!isAsciiDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isIpv4Address(std::string_view text) {
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = octet < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || !isDecOctet(text.substr(0, dot))) return false;
        text.remove_prefix(octet < 3 ? dot + 1 : dot);
    }
    return true;
}

// The number of 16-bit pieces in one side of "::" (or in a whole address without it), where an
// IPv4 address may stand last and counts as two; nullopt when a piece is malformed or empty.
std::optional<int> pieceCount(std::string_view side, bool mayEndInIpv4) {
    if (side.empty()) return 0;
    for (int count = 0;;) {
        const std::size_t colon = side.find(':');
        const std::string_view piece = side.substr(0, colon);
        if (colon == std::string_view::npos && mayEndInIpv4 &&
            piece.find('.') != std::string_view::npos) {
            return isIpv4Address(piece) ? std::optional<int>(count + 2) : std::nullopt;
        }
        if (piece.empty() || piece.size() > 4) return std::nullopt;
        for (char c : piece) {
            if (!isHexDigit(c)) return std::nullopt;
        }
        ++count;
        if (colon == std::string_view::npos) return count;
        side.remove_prefix(colon + 1);
    }
}

// IPv6address of RFC 3986: eight pieces, or at most seven around one "::".
bool isIpv6Address(std::string_view address) {
    const std::size_t gap = address.find("::");
    if (gap == std::string_view::npos) return pieceCount(address, true) == 8;
    const std::optional<int> before = pieceCount(address.substr(0, gap), false);
    const std::optional<int> after = pieceCount(address.substr(gap + 2), true);
    return before && after && *before + *after <= 7;
}

// Each step below reads one piece into `parts`, or gives the reason it cannot.
using Problem = std::optional<std::string>;

// The scheme before the first ":", http or https in any letter case; `rest` is what follows.
Problem parseScheme(std::string_view url, UrlParts& parts, std::string_view& rest) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) return "no scheme";
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return "no scheme";
        }
    }
    parts.scheme = asciiLowered(url.substr(0, colon));
    if (parts.scheme != "http" && parts.scheme != "https") {
        return "unsupported scheme \"" + std::string(url.substr(0, colon)) + "\"";
    }
    rest = url.substr(colon + 1);
    return std::nullopt;
}

// The port after the host's colon, if there is one; an empty one means the scheme's default.
Problem parsePort(std::optional<std::string_view> portText, UrlParts& parts) {
    parts.port = parts.scheme == "https" ? 443 : 80;
    if (!portText || portText->empty()) return std::nullopt;
    int port = 0;
    for (char c : *portText) {
        if (!isAsciiDigit(c)) return "invalid port";
        port = port * 10 + (c - '0');
        if (port > 65535) return "invalid port";
    }
    parts.port = port;
    return std::nullopt;
}

// The host (a bracketed IPv6 literal or a registered name) and its port.
Problem parseAuthority(std::string_view authority, UrlParts& parts) {
    // Credentials are not ours to send; they are parsed past and dropped. A second "@" belongs
    // to neither the user information nor the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        if (!holdsOnly(authority.substr(0, at), ":")) return "invalid user information";
        authority.remove_prefix(at + 1);
    }

    std::optional<std::string_view> portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !isIpv6Address(authority.substr(1, close - 1))) {
            return "invalid IPv6 address";
        }
        parts.host = std::string(authority.substr(0, close + 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return "invalid host";
            portText = after.substr(1);
        }
    } else {
        const std::size_t portColon = authority.find(':');
        parts.host = std::string(authority.substr(0, portColon));
        if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
        if (!holdsOnly(parts.host, "")) return "invalid host";
    }
    if (parts.host.empty()) return "no host";
    return parsePort(portText, parts);
}

// What follows the authority, less the fragment, which stays with the client.
Problem parsePathAndQuery(std::string_view tail, UrlParts& parts) {
    // A second "#" or a bracket is not allowed past the authority.
    const std::size_t hash = tail.find('#');
    std::string_view fragment = hash == std::string_view::npos ? "" : tail.substr(hash + 1);
    tail = tail.substr(0, hash);
    if (tail.find_first_of("[]") != std::string_view::npos ||
        fragment.find_first_of("#[]") != std::string_view::npos) {
        return "illegal character in path";
    }
    std::string pathAndQuery;
    if (tail.empty() || tail.front() == '?') pathAndQuery.push_back('/');  // an empty path is "/"
    pathAndQuery.append(tail);
    parts.pathAndQuery = std::move(pathAndQuery);
    return std::nullopt;
}

Parsed parse(std::string_view url) {
    if (auto bad = characterProblem(url)) return *bad;
    UrlParts parts;
    std::string_view rest;
    if (auto bad = parseScheme(url, parts, rest)) return *bad;

    if (rest.substr(0, 2) != "//") return "no host";
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
    if (auto bad = parseAuthority(authority, parts)) return *bad;
    if (auto bad = parsePathAndQuery(tail, parts)) return *bad;
    return parts;
}

}  // namespace

std::optional<std::string> urlProblem(std::string_view url) {
    Parsed parsed = parse(url);
    if (auto* reason = std::get_if<std::string>(&parsed)) return problem(*reason, url);
    return std::nullopt;
}

std::optional<UrlParts> parseUrl(std::string_view url) {
    Parsed parsed = parse(url);
    if (auto* parts = std::get_if<UrlParts>(&parsed)) return std::move(*parts);
    return std::nullopt;
}

bool isValidHeaderValue(std::string_view utf8) {
    // Malformed bytes decode to U+FFFD, which is above U+00FF and so refused like any other.
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = nextCodePoint(utf8, pos);
        if ((c < 0x20 && c != '\t') || c == 0x7F || c > 0xFF) return false;
    }
    return true;
}

}  // namespace base
