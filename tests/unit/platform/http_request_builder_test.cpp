/*
 * Checks the parts of the HTTP layer that need no socket: building a request, reading an answer's
 * head and body, and turning time-outs into limits. The builder checks each piece as it is given,
 * so a bad address, header or time-out throws before build() is reached. For answers,
 * addHeaderLine gathers the head into a list of headers, and makeResponse uses such a list to
 * decode the body. The tests share no state and can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_request.h"

namespace {

using platform::HttpRequestBuilder;
using platform::InvalidRequest;
using ::testing::HasSubstr;
using ::testing::Not;

// The scheme is matched in any case, yet the address is kept exactly as written. With no method
// called, the request is a GET without a body.
TEST(HttpRequestBuilder, AcceptsAbsoluteHttpAndHttpsAddresses) {
    for (const std::string url : {"http://127.0.0.1:8080/api/v1/snapshots",
                                  "https://api.torvek.example/api/v1/executions/-5",
                                  "HTTPS://Host.Example/x?y=1", "HtTp://[::1]:9/"}) {
        SCOPED_TRACE(url);
        platform::HttpRequest request = HttpRequestBuilder(url).build();
        EXPECT_EQ(request.url, url);
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.body.has_value());
    }
}

// An address needs one of the two schemes and a host, and may contain no space. Leading blanks are
// refused, not trimmed.
TEST(HttpRequestBuilder, RefusesAddressesBeforeAnyConnection) {
    for (const std::string url : {"", "/api/v1/snapshots", "ftp://host/x", "file:///etc/passwd",
                                  "http://", "http:///path", "https://ho st/x", "https://host/a b",
                                  "mailto:someone@example.com", "  https://host/x"}) {
        SCOPED_TRACE(url);
        // The braces matter: with parentheses this statement would declare a variable named url
        // instead of building from it.
        EXPECT_THROW(HttpRequestBuilder{url}, InvalidRequest);
    }
}

TEST(HttpRequestBuilder, AcceptsHeaderValuesUpToLatin1) {
    // C3 BF is U+00FF, the highest character allowed. Values are stored as the UTF-8 they came in,
    // with their trailing spaces; an empty value and a tab are fine.
    for (const std::string value :
         {"Bearer abc.DEF-123", "", "a\tb", "caf\xC3\xA9", "\xC3\xBF", "with spaces  "}) {
        SCOPED_TRACE(value);
        platform::HttpRequest request =
            HttpRequestBuilder("https://host/x").header("Authorization", value).build();
        ASSERT_EQ(request.headers.size(), 1u);
        EXPECT_EQ(request.headers[0].second, value);
    }
}

TEST(HttpRequestBuilder, RefusesHeaderValuesWithoutShowingThem) {
    using namespace std::string_literals;
    // The s suffix keeps the whole literal. Without it the string would end at the \0, leaving a
    // value that is acceptable. The last two values are U+20AC, which is above U+00FF, and a lone
    // FF byte, which is not UTF-8.
    for (const std::string& value :
         {"Bearer secret\x01"s, "Bearer secret\r\nX-Injected: 1"s, "Bearer secret\n"s,
          "Bearer secret\0tail"s, "Bearer secret\xE2\x82\xAC"s, "Bearer secret\xFF"s}) {
        SCOPED_TRACE(::testing::PrintToString(value));
        try {
            // The exception comes from header() itself; build() is not needed.
            HttpRequestBuilder("https://host/x").header("Authorization", value);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidRequest& e) {
            EXPECT_THAT(e.what(), HasSubstr("Authorization"));
            // The message names the header but not its value, which may be a credential and could
            // end up in a log.
            EXPECT_THAT(e.what(), Not(HasSubstr("secret")));
        }
    }
}

// A colon would end the name early and a line break would start another header, so a name must be
// a non-empty HTTP token in ASCII.
TEST(HttpRequestBuilder, RefusesHeaderNamesThatAreNoToken) {
    for (const std::string name : {"", "Bad Name", "X-A:b", "X\r\nInjected", "Caf\xC3\xA9"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        EXPECT_THROW(HttpRequestBuilder("https://host/x").header(name, "v"), InvalidRequest);
    }
}

TEST(HttpRequestBuilder, KeepsHeadersInOrderAndTheLastMethodWins) {
    platform::HttpRequest post = HttpRequestBuilder("https://host/x")
                                     .timeout(base::Duration::ofSeconds(30))
                                     .header("Authorization", "Bearer t")
                                     .header("Accept", "application/json")
                                     .header("Content-Type", "application/json")
                                     .POST("{\"a\":1}")
                                     .build();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, "{\"a\":1}");
    EXPECT_EQ(post.timeout, base::Duration::ofSeconds(30));
    EXPECT_EQ(post.headers, (platform::Headers{{"Authorization", "Bearer t"},
                                               {"Accept", "application/json"},
                                               {"Content-Type", "application/json"}}));

    // GET() also drops the body that POST() had set, so no body is left on a GET.
    platform::HttpRequest get = HttpRequestBuilder("https://host/x").POST("body").GET().build();
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.body.has_value());
}

// The builder refuses zero as well as negative values, whereas answerDeadline below takes both to
// mean no deadline.
TEST(HttpRequestBuilder, RefusesATimeoutThatIsNotPositive) {
    for (base::Duration d : {base::Duration{}, base::Duration::ofMillis(-1)}) {
        EXPECT_THROW(HttpRequestBuilder("https://host/x").timeout(d), InvalidRequest);
    }
}

// Both transports read the answer's head through these, line by line.
TEST(AnswerHead, ReadsFieldsAndFoldedLines) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        platform::Headers expected;
    };
    // A line that starts with a space or tab continues the header before it. In the folding case
    // the value grows from "a" to "a b" to "a b c", each piece trimmed and joined with one space.
    // With no header before it, such a line is dropped, and a line without a colon adds nothing.
    const std::vector<Case> cases = {
        {"line end and white space trimmed",
         {"Content-Type: \t text/plain \t\r\n"},
         {{"Content-Type", "text/plain"}}},
        {"without a line end or a space", {"X-A:b"}, {{"X-A", "b"}}},
        {"empty value", {"X-Empty:\r\n"}, {{"X-Empty", ""}}},
        {"a colon in the value", {"Location: http://h:1/x\r\n"}, {{"Location", "http://h:1/x"}}},
        {"obsolete folding joins with one space",
         {"X-Fold: a \r\n", " b\r\n", "\t c \r\n", "X-Next: d\r\n"},
         {{"X-Fold", "a b c"}, {"X-Next", "d"}}},
        {"a fold with nothing before it is dropped", {" lost\r\n", "X-A: 1\r\n"}, {{"X-A", "1"}}},
        {"a stray CR before the line end", {"X-Cr: v\r\r\n"}, {{"X-Cr", "v"}}},
        {"no colon, and the blank line that ends the head", {"garbage\r\n", "\r\n"}, {}},
        {"repeated names kept in order",
         {"Set: 1\r\n", "set: 2\r\n"},
         {{"Set", "1"}, {"set", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is all that is kept between calls, so the lines must come in order and each
        // case starts with an empty list.
        platform::Headers headers;
        for (const std::string& line : c.lines) {
            platform::addHeaderLine(headers, line);
        }
        EXPECT_EQ(headers, c.expected);
    }
}

// Under the first header's UTF-16BE the four bytes would be two unrelated characters. Under the
// last one's ISO-8859-1, E9 is é, which is C3 A9 in UTF-8. Both headers stay in the response.
TEST(AnswerHead, DecodesTheBodyByTheLastContentTypeInAnyCase) {
    const platform::HttpResponse response =
        platform::makeResponse(201, "caf\xE9",
                               {{"content-type", "text/plain; charset=UTF-16BE"},
                                {"CONTENT-TYPE", "text/plain; charset=ISO-8859-1"}});
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "caf\xC3\xA9");
    EXPECT_EQ(response.headers.size(), 2u);
}

TEST(TransportLimits, ConnectTimeoutInMillisecondsWithinTheLibrarysRange) {
    struct Case {
        base::Duration timeout;
        std::int64_t max;
        std::int64_t expected;
    };
    // Fractions are cut off, so 1,999,999 ns gives 1 ms, but the result never falls to 0, which
    // libcurl takes as its own default. Too large a value is capped: 3,000,000 s is 3,000,000,000
    // ms, above INT_MAX at 2,147,483,647.
    const std::vector<Case> cases = {
        {base::Duration::ofSeconds(15), INT_MAX, 15'000},
        {base::Duration::ofNanos(1'999'999), INT_MAX, 1},
        {base::Duration::ofNanos(1), INT_MAX, 1},  // below a millisecond: the least there is
        {base::Duration::ofSeconds(3'000'000), INT_MAX, INT_MAX},
        {base::Duration::ofSeconds(INT64_MAX), LONG_MAX, LONG_MAX},  // past what toMillis holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout.seconds);
        EXPECT_EQ(platform::connectTimeoutMillis(c.timeout, c.max), c.expected);
    }
    for (base::Duration d : {base::Duration{}, base::Duration::ofNanos(-1)}) {
        EXPECT_THROW(platform::connectTimeoutMillis(d, INT_MAX), std::invalid_argument);
    }
}

TEST(TransportLimits, NoAnswerDeadlineWithoutATimeOutOrBeyondACentury) {
    // A century here is 100 years of 365 days, 3,153,600,000 seconds, and that exact value already
    // gives no deadline. The LL keeps the product from overflowing a 32-bit int.
    for (base::Duration d : {base::Duration{}, base::Duration::ofMillis(-1),
                             base::Duration::ofSeconds(100LL * 365 * 24 * 3600),
                             base::Duration::ofSeconds(INT64_MAX)}) {
        SCOPED_TRACE(d.seconds);
        EXPECT_FALSE(platform::answerDeadline(d).has_value());
    }
    // The function reads the clock somewhere between these two readings, so its result must lie
    // between them once the time-out is added to both. The extra 5 ns show that the nanosecond
    // part is not lost.
    const auto before = platform::SteadyClock::now();
    const auto deadline = platform::answerDeadline(base::Duration::ofSeconds(30, 5));
    const auto after = platform::SteadyClock::now();
    // Must stop the test on failure, since reading an empty optional is undefined.
    ASSERT_TRUE(deadline.has_value());
    EXPECT_GE(*deadline, before + std::chrono::seconds(30) + std::chrono::nanoseconds(5));
    EXPECT_LE(*deadline, after + std::chrono::seconds(30) + std::chrono::nanoseconds(5));
}

}  // namespace
