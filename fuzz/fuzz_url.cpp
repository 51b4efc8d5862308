// The address check and the header-value check over any text. The check, the parse and the
// request builder must agree; what the parse yields must rebuild into an address that parses to
// the same pieces; an IPv6 literal is accepted exactly when the C library's own reader of IPv6
// text (which follows the same grammar) reads it; a header value is refused without being quoted.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "fuzz_support.h"
#include "platform/http_client.h"

namespace {

// Constructing the builder is the whole test. Only InvalidRequest counts as a refusal; another
// exception leaves the target.
bool builderAccepts(const std::string& url) {
    try {
        platform::HttpRequestBuilder builder(url);
        return true;
    } catch (const platform::InvalidRequest&) {
        return false;
    }
}

// The unreserved and reserved characters of RFC 3986 plus "%". It judges single characters, so it
// does not ask whether two hex digits follow a "%".
bool isUriCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=:/?#[]@%").find(c) != std::string_view::npos;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// inet_pton needs a NUL-terminated string, hence the copy. It returns 1 only for text it could
// read; an embedded NUL would end the text early.
bool isIpv6Text(std::string_view text) {
    in6_addr address{};
    return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

void checkUrl(const std::string& url) {
    const std::optional<std::string> problem = base::urlProblem(url);
    const std::optional<base::UrlParts> parts = base::parseUrl(url);
    // Exactly one of the two must be present: a problem for a refused address, or parts for an
    // accepted one.
    fuzz::check(problem.has_value() != parts.has_value(), "urlProblem and parseUrl disagree", url);
    fuzz::check(builderAccepts(url) == !problem, "the request builder disagrees with urlProblem",
                url);
    // Returning here is what allows parts to be dereferenced in the rest of the function.
    if (problem) {
        fuzz::check(problem->starts_with("invalid URL: ") && problem->ends_with(url),
                    "a problem that does not quote the address", *problem);
        return;
    }

    for (char c : url)
        fuzz::check(isUriCharacter(c), "accepted a character a URI cannot hold", url);
    std::string scheme;
    for (char c : url.substr(0, url.find(':'))) scheme += lower(c);
    fuzz::check(parts->scheme == scheme && (scheme == "http" || scheme == "https"), "wrong scheme",
                url);
    // The host is searched for as it stands, so a parser that changed its letter case would fail
    // here, while the scheme above is expected in lower case.
    fuzz::check(!parts->host.empty() && url.find(parts->host) != std::string::npos,
                "host not as written", url);
    fuzz::check(parts->port >= 0 && parts->port <= 65535, "port out of range", url);
    // The host keeps its brackets, and dropping the first and last character turns "[::1]" into
    // "::1".
    if (parts->host.front() == '[') {
        fuzz::check(isIpv6Text(std::string_view(parts->host).substr(1, parts->host.size() - 2)),
                    "accepted an IPv6 literal the C library does not read", url);
    }
    fuzz::check(
        parts->pathAndQuery.starts_with("/") && parts->pathAndQuery.find('#') == std::string::npos,
        "path and query not a request target", url);

    // The port is written out even if the address had none, and pathAndQuery follows it directly
    // because it is known to begin with "/". The comparison is between pieces, not texts, as a
    // fragment or an omitted port makes the rebuilt address differ from url.
    const std::string rebuilt = parts->scheme + "://" + parts->host + ":" +
                                std::to_string(parts->port) + parts->pathAndQuery;
    const std::optional<base::UrlParts> again = base::parseUrl(rebuilt);
    fuzz::check(again && again->scheme == parts->scheme && again->host == parts->host &&
                    again->port == parts->port && again->pathAndQuery == parts->pathAndQuery,
                "the pieces do not rebuild into the same address", url);
}

// The text as the body of a bracketed host.
void checkIpv6Literal(const std::string& text) {
    // The explicit length 6 puts the NUL into the set; without it the view would stop after "#".
    // Text with a NUL would reach inet_pton shortened, and the other characters could end the host
    // early, so the two readers would judge different text.
    if (text.find_first_of(std::string_view("[]/?#\0", 6)) != std::string::npos) return;
    const std::string url = "http://[" + text + "]/";
    fuzz::check(!base::urlProblem(url) == isIpv6Text(text),
                "an IPv6 literal judged unlike the C library does", url);
}

void checkHeaderValue(const std::string& value) {
    const bool valid = base::isValidHeaderValue(value);
    if (valid) {
        fuzz::check(fuzz::isValidUtf8(value), "accepted malformed UTF-8", value);
        // The value is UTF-8, but the limit applies to its code points: C3 A9 is U+00E9 and may
        // pass, while U+20AC may not.
        for (std::uint32_t c : fuzz::codePoints(value)) {
            fuzz::check(c <= 0xFF && (c >= 0x20 || c == '\t'),
                        "accepted a character a header cannot hold", value);
        }
    } else {
        // The opposite direction: a refusal needs at least one byte outside printable ASCII and
        // tab. An empty value counts as plain and therefore must be accepted.
        bool plain = true;
        for (char c : value) plain = plain && ((c >= 0x20 && c < 0x7F) || c == '\t');
        fuzz::check(!plain, "refused printable ASCII", value);
    }

    static const std::string name = "X-Fuzz";
    try {
        platform::HttpRequestBuilder builder("http://localhost/");
        builder.header(name, value);
        fuzz::check(valid, "the builder took a value the check refuses", value);
    } catch (const platform::InvalidRequest& refused) {
        fuzz::check(!valid, "the builder refused a value the check accepts", value);
        const std::string& message = refused.message();
        // A value under four bytes may occur in the message by chance, and a longer one such as
        // "header" may be part of its fixed wording. Neither shows that the value was quoted.
        fuzz::check(value.size() < 4 || message.find(value) == std::string_view::npos ||
                        std::string_view("invalid header value for " + name).find(value) !=
                            std::string_view::npos,
                    "the refusal quotes the header value", value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::asText(data, size));
    checkUrl(text);
    checkIpv6Literal(text);
    checkHeaderValue(text);
    return 0;
}
