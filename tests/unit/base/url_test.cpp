#include "base/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

using ::testing::HasSubstr;

TEST(UrlTest, AcceptsAbsoluteHttpAndHttpsUrls) {
    struct Case {
        std::string url;
        std::string scheme;
        std::string host;
        int port;
        std::string pathAndQuery;
    };
    const Case cases[] = {
        {"http://example.com", "http", "example.com", 80, "/"},
        {"https://example.com", "https", "example.com", 443, "/"},
        {"HTTPS://Example.com:8443/api/v1/snapshots", "https", "Example.com", 8443,
         "/api/v1/snapshots"},
        {"HtTp://localhost:8080/base/api/v1/executions/42?x=1#frag", "http", "localhost", 8080,
         "/base/api/v1/executions/42?x=1"},
        {"https://host?q", "https", "host", 443, "/?q"},
        {"http://host:/p", "http", "host", 80, "/p"},
        {"http://127.0.0.1:1/", "http", "127.0.0.1", 1, "/"},
        {"http://[::1]:9000/p", "http", "[::1]", 9000, "/p"},
        {"https://[2001:db8::7]/", "https", "[2001:db8::7]", 443, "/"},
        {"http://user:secret@host/p", "http", "host", 80, "/p"},
        {"http://@host/p", "http", "host", 80, "/p"},
        {"http://u%40x:p%3A;!$&'()*+,=-._~@h:1", "http", "h", 1, "/"},
        {"http://u@[::1]:2/", "http", "[::1]", 2, "/"},
        {"http://[::]/", "http", "[::]", 80, "/"},
        {"http://[1:2:3:4:5:6:7:8]/", "http", "[1:2:3:4:5:6:7:8]", 80, "/"},
        {"http://[FEDC:ba98::3210]/", "http", "[FEDC:ba98::3210]", 80, "/"},
        {"http://[1::]/", "http", "[1::]", 80, "/"},
        {"http://[1:2:3:4:5:6:7::]/", "http", "[1:2:3:4:5:6:7::]", 80, "/"},
        {"http://[::2:3:4:5:6:7:8]/", "http", "[::2:3:4:5:6:7:8]", 80, "/"},
        {"http://[1::8]/", "http", "[1::8]", 80, "/"},
        {"http://[ffff::1:0]/", "http", "[ffff::1:0]", 80, "/"},
        {"http://[::ffff:192.0.2.255]/", "http", "[::ffff:192.0.2.255]", 80, "/"},
        {"http://[1:2:3:4:5:6:0.0.0.0]/", "http", "[1:2:3:4:5:6:0.0.0.0]", 80, "/"},
        {"http://[::250.249.199.10]/", "http", "[::250.249.199.10]", 80, "/"},
        {"http://h/%7Euser/%e2%82%ac", "http", "h", 80, "/%7Euser/%e2%82%ac"},
        {"http://h/a;b=c,d!$&'()*+@:-._~/?/?", "http", "h", 80, "/a;b=c,d!$&'()*+@:-._~/?/?"},
        {"http://h:65535", "http", "h", 65535, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(urlProblem(c.url), std::nullopt);
        const std::optional<UrlParts> parts = parseUrl(c.url);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->pathAndQuery, c.pathAndQuery);
    }
}

TEST(UrlTest, RefusesWithAReasonAndTheUrl) {
    struct Case {
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {"ftp://host/", "unsupported scheme \"ftp\""},
        {"file:///etc/passwd", "unsupported scheme \"file\""},
        {"localhost:8080", "unsupported scheme \"localhost\""},
        {"", "no scheme"},
        {"host/path", "no scheme"},
        {"://host", "no scheme"},
        {"1http://host", "no scheme"},
        {"http://", "no host"},
        {"http:///path", "no host"},
        {"http:host", "no host"},
        {"http:/host", "no host"},
        {"http://user@/p", "no host"},
        {"http://:80/", "no host"},
        {"http://ex ample.com/", "illegal character at index 9"},
        {"http://host/a b", "illegal character at index 13"},
        {" http://host", "illegal character at index 0"},
        {"http://host/\xC3\xA9", "illegal character at index 12"},
        {"http://host/a\tb", "illegal character at index 13"},
        {"http://host/a\nb", "illegal character at index 13"},
        {"http://host/%zz", "malformed escape at index 12"},
        {"http://host/%4", "malformed escape at index 12"},
        {"http://host:99999/", "invalid port"},
        {"http://host:8o/", "invalid port"},
        {"http://host:-1/", "invalid port"},
        {"http://u:p@@127.0.0.1:1", "invalid user information"},
        {"http://a@b@host/", "invalid user information"},
        {"http://@@host/", "invalid user information"},
        {"http://u[x]@host/", "invalid user information"},
        {"http://[::1]@host/", "invalid user information"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[]/", "invalid IPv6 address"},
        {"http://[host]/", "invalid IPv6 address"},
        {"http://[v1.x]/", "invalid IPv6 address"},
        {"http://[fe80::1%25eth0]/", "invalid IPv6 address"},
        {"http://[1:2]/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7]/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8::]/", "invalid IPv6 address"},
        {"http://[::1:2:3:4:5:6:7:8]/", "invalid IPv6 address"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://[:::]/", "invalid IPv6 address"},
        {"http://[:1::]/", "invalid IPv6 address"},
        {"http://[1::2:]/", "invalid IPv6 address"},
        {"http://[12345::]/", "invalid IPv6 address"},
        {"http://[::1.2.3]/", "invalid IPv6 address"},
        {"http://[::1.2.3.4.5]/", "invalid IPv6 address"},
        {"http://[::1.2.3.04]/", "invalid IPv6 address"},
        {"http://[::256.0.0.1]/", "invalid IPv6 address"},
        {"http://[::1..3.4]/", "invalid IPv6 address"},
        {"http://[1.2.3.4]/", "invalid IPv6 address"},
        {"http://[1.2.3.4::]/", "invalid IPv6 address"},
        {"http://[::1.2.3.4:5]/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "invalid IPv6 address"},
        {"http://[::1]x/", "invalid host"},
        {"http://a[b]/", "invalid host"},
        {"http://host/[x]", "illegal character in path"},
        {"http://host/#a#b", "illegal character in path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(urlProblem(c.url), "invalid URL: " + c.reason + ": " + c.url);
        EXPECT_EQ(parseUrl(c.url), std::nullopt);
    }
}

TEST(UrlTest, RefusesEveryCharacterOutsideTheUriSet) {
    for (char c : std::string_view("<>\"{}|\\^` \x7F\x01")) {
        const std::string url = std::string("http://host/a") + c;
        SCOPED_TRACE(url);
        EXPECT_THAT(urlProblem(url).value_or(""), HasSubstr("illegal character at index 13"));
    }
}

TEST(HeaderValueTest, AllowsTabAndLatin1Only) {
    struct Case {
        std::string value;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Bearer abc.DEF-123_~+/=", true},
        {"a\tb", true},
        {" spaced ", true},
        {"\xC3\xA9", true},       // U+00E9
        {"\xC3\xBF", true},       // U+00FF
        {"\xC2\x80", true},       // U+0080
        {"\xC4\x80", false},      // U+0100
        {"\xE2\x82\xAC", false},  // euro sign
        {"a\nb", false},
        {"a\rb", false},
        {std::string("a\0b", 3), false},
        {"\x1F", false},
        {"\x7F", false},
        {"\xC3", false},  // truncated
        {"\xE9", false},  // a Latin-1 byte that is not UTF-8
        {"\xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(isValidHeaderValue(c.value), c.valid);
    }
}

}  // namespace
}  // namespace base
