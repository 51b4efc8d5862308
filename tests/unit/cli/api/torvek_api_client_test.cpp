/*
 * Drives the API client against a fake HTTP transport and checks both directions of an exchange.
 * The outgoing tests read the requests that the fake recorded; the incoming ones script an answer
 * or an exception and check the resulting reference or failure. Tables of cases are crossed with
 * the list of operations, so the shared handling of answers, errors and the token is proved for
 * snapshot, restore and getExecution alike. The fixture owns the fake and clears the interruption
 * mark around each test, because that mark lives outside the client and would otherwise leak into
 * the next test.
 */
#include "cli/api/torvek_api_client.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "cli/api/api_exception.h"
#include "cli/cli_exception.h"
#include "fixtures.h"
#include "platform/interruption.h"

namespace torvek::api {
namespace {

using std::nullopt;

// Failure messages are searched for this exact text, so it must be distinctive enough not to occur
// in one by chance.
constexpr const char* kToken = "tok-S3CRET-value";

// The three operations, so that each case runs against every one of them.
struct Operation {
    const char* name;
    // Takes the client as an argument, so a test can hand the same operation a differently
    // configured client.
    std::function<ExecutionRef(const TorvekApiClient&)> call;
};

// The list is built on the first call and then shared by reference. An operation added here
// automatically runs through the tests that loop over it, so its success and failure behaviour
// must match that of the others.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"snapshot",
         [](const TorvekApiClient& client) {
             return client.snapshot(
                 SnapshotRequest("crm-db", "branch-01", nullopt, nullopt, nullopt));
         }},
        {"restore",
         [](const TorvekApiClient& client) {
             return client.restore(RestoreRequest("branch-01", "crm-staging", nullopt, 3, nullopt));
         }},
        {"getExecution", [](const TorvekApiClient& client) { return client.getExecution(42); }},
    };
    return all;
}

class TorvekApiClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::clearInterrupted();
        // Default answer for tests that only look at the outgoing request: the smallest body the
        // client accepts, since an answer without an id would make the call fail. Tests of answers
        // replace it through always().
        http->answer(200, R"({"id":1})");
    }
    void TearDown() override { platform::clearInterrupted(); }

    // Builds a new client for each call, but all of them talk to the fixture's one fake, so
    // requests can be inspected after the temporary client is gone. The defaults include a port
    // and a path, which must survive when the endpoint path is appended.
    TorvekApiClient client(std::string baseUrl = "https://svc.example:8443/torvek",
                           std::string token = kToken) const {
        return TorvekApiClient(http, mapper, std::move(baseUrl), std::move(token));
    }

    std::shared_ptr<testsupport::FakeHttpClient> http =
        std::make_shared<testsupport::FakeHttpClient>();
    JsonMapper mapper;
};

// ---- what goes out

TEST_F(TorvekApiClientTest, PostsTheRequestBodies) {
    // flow is absent and must be left out of the JSON altogether, not written as null. The
    // accented letter checks that the body carries UTF-8 text and not an escape.
    const SnapshotRequest snapshot("crm-db", "branch-01", nullopt, TagMap{{"env", "qa"}},
                                   "n\u00e9");
    const RestoreRequest restore("branch-01", "crm-staging", nullopt, 1042, "crm-staging");
    client().snapshot(snapshot);
    client().restore(restore);

    const platform::Headers postHeaders = {{"Authorization", std::string("Bearer ") + kToken},
                                           {"Accept", "application/json"},
                                           {"Content-Type", "application/json"}};
    // Stops the test if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(http->requests.size(), 2u);
    const platform::HttpRequest& first = http->requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.url, "https://svc.example:8443/torvek/api/v1/snapshots");
    EXPECT_EQ(first.headers, postHeaders);
    EXPECT_EQ(first.body,
              R"({"data":"crm-db","agent":"branch-01","tags":{"env":"qa"},"descript":"n)"
              "\u00e9\"}");
    EXPECT_EQ(first.timeout, base::Duration::ofSeconds(30));

    const platform::HttpRequest& second = http->requests[1];
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.url, "https://svc.example:8443/torvek/api/v1/restores");
    EXPECT_EQ(second.headers, postHeaders);
    // Only the first body is pinned as literal JSON. This one is compared with the mapper's own
    // output, which shows that the client sends what the mapper writes, unaltered.
    EXPECT_EQ(second.body, mapper.write(restore));
    EXPECT_EQ(second.timeout, base::Duration::ofSeconds(30));
}

TEST_F(TorvekApiClientTest, GetsAnExecutionWithoutBodyOrContentType) {
    // Zero and negative ids go into the path as they are: the client does not validate the id. The
    // smallest 64-bit value guards against formatting that negates the number first, which would
    // overflow.
    const struct {
        std::int64_t id;
        const char* path;
    } cases[] = {
        {42, "/api/v1/executions/42"},
        {-5, "/api/v1/executions/-5"},
        {0, "/api/v1/executions/0"},
        {std::numeric_limits<std::int64_t>::min(), "/api/v1/executions/-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The list is emptied by hand since this loop keeps the default answer; otherwise the
        // second round would find two requests.
        http->requests.clear();
        client("http://127.0.0.1:8080").getExecution(c.id);
        ASSERT_EQ(http->requests.size(), 1u);
        const platform::HttpRequest& request = http->requests[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, std::string("http://127.0.0.1:8080") + c.path);
        EXPECT_EQ(request.headers,
                  (platform::Headers{{"Authorization", std::string("Bearer ") + kToken},
                                     {"Accept", "application/json"}}));
        // A GET must carry no body at all, which is different from an empty one.
        EXPECT_FALSE(request.body.has_value());
        EXPECT_EQ(request.timeout, base::Duration::ofSeconds(30));
    }
}

// The client is built inside the try block, so the refusal may come from the constructor or from
// the call; what counts is that it comes before the transport is used. A line feed would end the
// header line early, and U+20AC lies above the single-byte range allowed here for header text.
TEST_F(TorvekApiClientTest, RefusedAddressOrTokenFailsBeforeAnyExchange) {
    const struct {
        const char* name;
        std::string baseUrl;
        std::string token;
    } cases[] = {
        {"empty base address", "", kToken},
        {"ftp scheme", "ftp://x", kToken},
        {"no scheme", "svc.example", kToken},
        {"no host", "https://", kToken},
        {"line feed in the token", "https://svc.example", std::string(kToken) + "\nX-Evil: 1"},
        {"character above U+00FF in the token", "https://svc.example",
         std::string(kToken) + "\u20ac"},
    };
    for (const auto& c : cases) {
        for (const Operation& operation : operations()) {
            SCOPED_TRACE(std::string(c.name) + " / " + operation.name);
            try {
                operation.call(client(c.baseUrl, c.token));
                ADD_FAILURE() << "no failure";
            } catch (const platform::InvalidRequest& failure) {
                // Even when the token itself is the reason for the refusal, the message must not
                // quote it.
                EXPECT_EQ(std::string(failure.what()).find(kToken), std::string::npos);
            }
            // The list is not cleared between rounds, so one request sent by mistake also fails
            // the rounds after it.
            EXPECT_TRUE(http->requests.empty());
        }
    }
}

// ---- what comes back

struct Failure {
    enum class Type { kApi, kCli } type;
    std::string message;
};

Failure api(std::string message) {
    return {Failure::Type::kApi, std::move(message)};
}
Failure cli(std::string message) {
    return {Failure::Type::kCli, std::move(message)};
}

// One scripted answer and what it must lead to. The variant makes a case either a returned
// reference or a failure, never both.
struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    std::variant<ExecutionRef, Failure> expected;
};

// The two limits serve as results for numeric ids outside the 64-bit range, which are clamped and
// not rejected.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// For a body that is empty, blank or well-formed JSON but has no usable id: a document that is not
// an object, an object without the member, or an id of null.
const char* const kMissingId = "response is missing execution id";
// For a body that breaks JSON syntax or holds a number beyond the double range, even in a member
// the client ignores.
const char* const kUnreadable = "unable to parse execution response";

// Shared by the test of answers and the test of the token, so a new failing case is checked for
// both. For status, null means absent, an object or array becomes empty text, and other scalars
// become their text: 7 gives "7", true gives "true". Integers keep all their digits, while
// fractions and exponents are rewritten, so 2.50 gives "2.5" and 1E2 gives "100". For a refused
// status the message is "HTTP" and the code, then the body on a new line unless it is blank.
std::vector<AnswerCase> answerCases() {
    // Deep enough that a reader recursing once per bracket could exhaust the stack. Left unclosed,
    // it must give an ordinary parse failure.
    const std::string deep(200'000, '[');
    // The balanced form is valid JSON: on its own it is an array and so lacks an id, while as a
    // sibling member it is skipped and the id after it is still found.
    const std::string deepClosed = deep + std::string(200'000, ']');
    // A numeric id is cut toward zero and clamped: -42.9 gives -42 and 9223372036854775808 gives
    // kMax. The cut must work on the digits, since a double cannot hold 9007199254740993. A text
    // id is trimmed of blanks and control characters, but not of U+00A0, and then read as a
    // number; text that is no number gives 0. Plain integer text out of range also gives 0,
    // whereas text with a fraction or exponent is clamped, so "-1.5e30" gives kMin. true counts as
    // 1; false, objects and arrays count as 0.
    return {
        // Accepted answers.
        {"plain", 200, R"({"id":42,"status":"RUNNING"})", ExecutionRef(42, "RUNNING")},
        {"created without status", 201, R"({"id":7})", ExecutionRef(7, nullopt)},
        {"last success status", 299, R"({"status":"QUEUED","id":8,"other":[1]})",
         ExecutionRef(8, "QUEUED")},
        {"stray text after the object", 200, R"({"id":42} and then {some "stray text)",
         ExecutionRef(42, nullopt)},
        {"white space around", 200, " \r\n\t{ \"id\" : 5 }\n", ExecutionRef(5, nullopt)},
        {"escaped member name", 200, R"({"\u0069d":3})", ExecutionRef(3, nullopt)},
        {"repeated id, last wins", 200, R"({"id":1,"id":2})", ExecutionRef(2, nullopt)},
        {"id nested elsewhere ignored", 200, R"({"x":{"id":5},"id":6})", ExecutionRef(6, nullopt)},
        {"deeply nested sibling", 200, R"({"x":)" + deepClosed + R"(,"id":9})",
         ExecutionRef(9, nullopt)},

        // No usable id.
        {"204 empty body", 204, "", cli(kMissingId)},
        {"white space only", 200, " \t\r\n", cli(kMissingId)},
        {"null document", 200, "null", cli(kMissingId)},
        {"array", 200, R"([{"id":1}])", cli(kMissingId)},
        {"text", 200, R"("id")", cli(kMissingId)},
        {"number", 200, "42", cli(kMissingId)},
        {"boolean", 200, "true", cli(kMissingId)},
        {"object without id", 200, R"({"status":"RUNNING"})", cli(kMissingId)},
        {"id in a nested object only", 200, R"({"data":{"id":5}})", cli(kMissingId)},
        {"id null", 200, R"({"id":null,"status":"X"})", cli(kMissingId)},
        {"id named with another case", 200, R"({"ID":5})", cli(kMissingId)},
        {"deeply nested array", 200, deepClosed, cli(kMissingId)},

        // Unreadable.
        {"lone brace", 200, "{", cli(kUnreadable)},
        {"truncated", 200, R"({"id":42,"sta)", cli(kUnreadable)},
        {"trailing comma", 200, R"({"id":42,})", cli(kUnreadable)},
        {"leading zero", 200, R"({"id":042})", cli(kUnreadable)},
        {"single quotes", 200, R"({'id':42})", cli(kUnreadable)},
        {"comment", 200, R"(/* x */ {"id":42})", cli(kUnreadable)},
        {"NaN", 200, R"({"id":NaN})", cli(kUnreadable)},
        {"HTML", 200, "<html>ok</html>", cli(kUnreadable)},
        {"form feed is no JSON white space", 200, "\f{\"id\":1}", cli(kUnreadable)},
        {"unclosed deep nesting", 200, deep, cli(kUnreadable)},
        // The reader's limit: a number must fit a double's range, whatever the member.
        {"number beyond the double range", 200, R"({"id":-1e400})", cli(kUnreadable)},
        {"enormous exponent", 200, R"({"id":1,"x":1e99999999999999999999})", cli(kUnreadable)},

        // Lenient id.
        {"id as text", 200, R"({"id":"42"})", ExecutionRef(42, nullopt)},
        {"id as text with sign", 200, R"({"id":"+17"})", ExecutionRef(17, nullopt)},
        {"id as negative text", 200, R"({"id":"-17"})", ExecutionRef(-17, nullopt)},
        {"id text trimmed", 200, R"({"id":" \t\u000142\n "})", ExecutionRef(42, nullopt)},
        {"id text no-break space not trimmed", 200, R"({"id":"\u00a042"})",
         ExecutionRef(0, nullopt)},
        {"id text abc", 200, R"({"id":"abc"})", ExecutionRef(0, nullopt)},
        {"id text empty", 200, R"({"id":""})", ExecutionRef(0, nullopt)},
        {"id text sign only", 200, R"({"id":"-"})", ExecutionRef(0, nullopt)},
        {"id text two numbers", 200, R"({"id":"1 2"})", ExecutionRef(0, nullopt)},
        {"id text hexadecimal", 200, R"({"id":"0x10"})", ExecutionRef(0, nullopt)},
        {"id text leading zeros", 200, R"({"id":"007"})", ExecutionRef(7, nullopt)},
        {"id text too big", 200, R"({"id":"9223372036854775808"})", ExecutionRef(0, nullopt)},
        {"id text smallest", 200, R"({"id":"-9223372036854775808"})", ExecutionRef(kMin, nullopt)},
        {"id text fraction", 200, R"({"id":"12.7"})", ExecutionRef(12, nullopt)},
        {"id text exponent", 200, R"({"id":"1e3"})", ExecutionRef(1000, nullopt)},
        {"id text point only", 200, R"({"id":"5."})", ExecutionRef(5, nullopt)},
        {"id text huge exponent", 200, R"({"id":"-1.5e30"})", ExecutionRef(kMin, nullopt)},
        {"id text infinity", 200, R"({"id":"Infinity"})", ExecutionRef(0, nullopt)},
        {"id fraction", 200, R"({"id":42.9})", ExecutionRef(42, nullopt)},
        {"id negative fraction", 200, R"({"id":-42.9})", ExecutionRef(-42, nullopt)},
        {"id small fraction", 200, R"({"id":-0.5})", ExecutionRef(0, nullopt)},
        {"id exponent", 200, R"({"id":4.29E1})", ExecutionRef(42, nullopt)},
        {"id negative exponent", 200, R"({"id":1e-2})", ExecutionRef(0, nullopt)},
        {"id shifted digits", 200, R"({"id":0.00000001e8})", ExecutionRef(1, nullopt)},
        {"id exact truncation", 200, R"({"id":9007199254740993.5})",
         ExecutionRef(9007199254740993, nullopt)},
        {"id largest", 200, R"({"id":9223372036854775807})", ExecutionRef(kMax, nullopt)},
        {"id smallest", 200, R"({"id":-9223372036854775808})", ExecutionRef(kMin, nullopt)},
        {"id beyond largest", 200, R"({"id":9223372036854775808})", ExecutionRef(kMax, nullopt)},
        {"id beyond smallest", 200, R"({"id":-9223372036854775809})", ExecutionRef(kMin, nullopt)},
        {"id far beyond", 200, R"({"id":123456789012345678901234567890})",
         ExecutionRef(kMax, nullopt)},
        {"id largest with fraction", 200, R"({"id":9223372036854775807.9})",
         ExecutionRef(kMax, nullopt)},
        {"id fraction beyond", 200, R"({"id":9.3e18})", ExecutionRef(kMax, nullopt)},
        {"id fraction within", 200, R"({"id":9.2e18})",
         ExecutionRef(9'200'000'000'000'000'000, nullopt)},
        {"id text beyond the double range", 200, R"({"id":"-1e400"})", ExecutionRef(kMin, nullopt)},
        {"id enormous negative exponent", 200, R"({"id":1e-99999999999999999999})",
         ExecutionRef(0, nullopt)},
        {"id true", 200, R"({"id":true})", ExecutionRef(1, nullopt)},
        {"id false", 200, R"({"id":false})", ExecutionRef(0, nullopt)},
        {"id object", 200, R"({"id":{"value":5}})", ExecutionRef(0, nullopt)},
        {"id array", 200, R"({"id":[5]})", ExecutionRef(0, nullopt)},

        // Lenient status.
        {"status null", 200, R"({"id":1,"status":null})", ExecutionRef(1, nullopt)},
        {"status empty", 200, R"({"id":1,"status":""})", ExecutionRef(1, "")},
        {"status kept untrimmed", 200, R"({"id":1,"status":" success\n"})",
         ExecutionRef(1, " success\n")},
        {"status object", 200, R"({"id":1,"status":{"a":1}})", ExecutionRef(1, "")},
        {"status array", 200, R"({"id":1,"status":[]})", ExecutionRef(1, "")},
        {"status number", 200, R"({"id":1,"status":7})", ExecutionRef(1, "7")},
        {"status negative", 200, R"({"id":1,"status":-7})", ExecutionRef(1, "-7")},
        {"status minus zero", 200, R"({"id":1,"status":-0})", ExecutionRef(1, "0")},
        {"status huge integer", 200, R"({"id":1,"status":123456789012345678901234567890})",
         ExecutionRef(1, "123456789012345678901234567890")},
        {"status fraction", 200, R"({"id":1,"status":2.50})", ExecutionRef(1, "2.5")},
        {"status exponent", 200, R"({"id":1,"status":1E2})", ExecutionRef(1, "100")},
        {"status below the double range", 200, R"({"id":1,"status":-1e-400})",
         ExecutionRef(1, "-1e-400")},
        {"status true", 200, R"({"id":1,"status":true})", ExecutionRef(1, "true")},
        {"status false", 200, R"({"id":1,"status":false})", ExecutionRef(1, "false")},
        {"status unicode", 200, R"({"id":1,"status":"\u00e9t\u00e9"})",
         ExecutionRef(1, "\u00e9t\u00e9")},
        {"lone high surrogate in an ignored member", 200, R"({"id":42,"note":"\ud83d"})",
         ExecutionRef(42, nullopt)},
        {"lone surrogates in the status", 200, R"({"id":42,"status":"\ud83d-\ude00"})",
         ExecutionRef(42, "\uFFFD-\uFFFD")},

        // Refusals: never parsed, never followed.
        {"redirect", 302, "moved to /elsewhere", api("HTTP 302\nmoved to /elsewhere")},
        {"server error empty", 500, "", api("HTTP 500")},
        {"not found blank", 404, " \r\n", api("HTTP 404")},
        {"conflict with JSON", 409, R"({"id":1})", api("HTTP 409\n{\"id\":1}")},
        {"server error holding U+0000", 500, std::string("a\0b", 3),
         api(std::string("HTTP 500\na\0b", 12))},
        {"informational", 100, "", api("HTTP 100")},
        {"just below success", 199, "x", api("HTTP 199\nx")},
        {"just above success", 300, "", api("HTTP 300")},
    };
}

TEST_F(TorvekApiClientTest, ReadsEachAnswer) {
    for (const AnswerCase& c : answerCases()) {
        for (const Operation& operation : operations()) {
            SCOPED_TRACE(std::string(c.name) + " / " + operation.name);
            // The Location header goes with each answer, so a client that followed redirects would
            // send a second request and fail the count below.
            http->always(platform::HttpResponse{c.status, c.body, {{"Location", "/x"}}});
            if (const auto* expected = std::get_if<ExecutionRef>(&c.expected)) {
                // An unexpected exception is caught here so that it is reported under this case's
                // trace and the remaining cases still run.
                try {
                    EXPECT_EQ(operation.call(client()), *expected);
                } catch (const std::exception& thrown) {
                    ADD_FAILURE() << "failed with " << thrown.what();
                }
            } else {
                const Failure& failure = std::get<Failure>(c.expected);
                try {
                    operation.call(client());
                    ADD_FAILURE() << "no failure";
                } catch (const ApiException& thrown) {
                    // The handler that is entered shows which type was thrown; comparing it with
                    // the expected type catches a right message on the wrong exception.
                    EXPECT_EQ(failure.type, Failure::Type::kApi);
                    EXPECT_EQ(thrown.message(), failure.message);
                    // The exception keeps the raw body even where the message drops it: a 404 with
                    // a blank body reads "HTTP 404", but body() still returns the blanks.
                    EXPECT_EQ(thrown.body(), c.body);
                } catch (const CliException& thrown) {
                    EXPECT_EQ(failure.type, Failure::Type::kCli);
                    EXPECT_EQ(thrown.message(), failure.message);
                    EXPECT_EQ(thrown.exitCode(), 1);
                }
            }
            // The rounds share one fake and nothing is cleared here, so a count of one relies on
            // always() starting a new list of requests.
            EXPECT_EQ(http->requests.size(), 1u);
        }
    }
}

// ---- failed exchanges

struct ExchangeCase {
    const char* name;
    std::exception_ptr thrown;
    // What leaves the client: a CliException with this message, or the thrown failure itself.
    std::optional<std::string> message;
    // Whether the interruption mark must be set after the call. Only the interrupted case expects
    // it, so that callers further up can still see the interruption.
    bool interrupted = false;
};

// The test's own table fixes a few spellings; this one compares many values with the library. By
// that rule 100.0 gives "100" and 1e22 gives "1e+22", while 0.001 stays fixed because both forms
// are five characters long. Unlike the integer -0 in the table, -0.0 keeps its sign and gives
// "-0".
TEST_F(TorvekApiClientTest, WritesAFractionalStatusAsItsShortestRoundTripText) {
    // The same text std::to_chars gives: shortest digits, fixed or scientific by length.
    std::vector<double> values = {0.5,    -0.0,    1e2,   1e21,       1e22,
                                  1e-7,   1e-4,    0.001, 123456.789, 1.7976931348623157e308,
                                  2.5e15, 1.25e-5, 100.5, -3.75e10,   0.1 + 0.2};
    // A fixed start value makes the sequence the same on each run, so a failure can be reproduced.
    // It must not be zero, because the shifts and XORs below would then yield zero for ever.
    std::uint64_t bits = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 2000; ++i) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double value = 0;
        // Copies the bit pattern instead of converting the number, which spreads the samples over
        // the whole range of exponents and signs.
        std::memcpy(&value, &bits, sizeof value);
        // Below the normal range the answer keeps its own spelling (see the table above).
        if (std::isfinite(value) && std::fabs(value) >= std::numeric_limits<double>::min()) {
            values.push_back(value);
        }
    }
    for (double value : values) {
        char json[64];
        // Prints 18 significant digits, one more than a double needs to survive the trip through
        // text, so the client reads back exactly this value. The exponent form also keeps whole
        // numbers such as 100 from being read as integers.
        std::snprintf(json, sizeof json, "%.17e", value);
        char expected[64];
        // to_chars writes no terminating zero, so the end pointer is kept and the expected string
        // is built from the range.
        const auto end = std::to_chars(expected, expected + sizeof expected, value).ptr;
        http->always(
            platform::HttpResponse{200, std::string(R"({"id":1,"status":)") + json + "}", {}});
        EXPECT_EQ(client().getExecution(1).status, std::string(expected, end)) << json;
    }
}

TEST_F(TorvekApiClientTest, MapsFailedExchangesInOrder) {
    // Transport errors are wrapped with the prefix "request failed: ", and an empty detail is
    // shown as "null". An interruption gets its own message. The last four cases carry no message
    // because they must pass through unchanged, including a std::logic_error that the client knows
    // nothing about.
    const ExchangeCase cases[] = {
        {"response time-out", std::make_exception_ptr(platform::IoError("request timed out")),
         "request failed: request timed out"},
        {"connect time-out", std::make_exception_ptr(platform::IoError("HTTP connect timed out")),
         "request failed: HTTP connect timed out"},
        {"refused", std::make_exception_ptr(platform::IoError("Connection refused")),
         "request failed: Connection refused"},
        {"no detail", std::make_exception_ptr(platform::IoError("")), "request failed: null"},
        {"interrupted", std::make_exception_ptr(platform::Interrupted()), "interrupted", true},
        {"our own CliException", std::make_exception_ptr(CliException("as is", 3)), nullopt},
        {"our own ApiException", std::make_exception_ptr(ApiException(503, "busy")), nullopt},
        {"refused request", std::make_exception_ptr(platform::InvalidRequest("bad")), nullopt},
        {"anything else", std::make_exception_ptr(std::logic_error("bug")), nullopt},
    };
    for (const ExchangeCase& c : cases) {
        for (const Operation& operation : operations()) {
            SCOPED_TRACE(std::string(c.name) + " / " + operation.name);
            // Removes a mark left by an earlier round, so the check at the end sees only what this
            // call did.
            platform::clearInterrupted();
            http->always(c.thrown);
            try {
                operation.call(client());
                ADD_FAILURE() << "no failure";
            } catch (const CliException& thrown) {
                if (c.message) {
                    EXPECT_EQ(thrown.what(), *c.message);
                    EXPECT_EQ(thrown.exitCode(), 1);
                } else {
                    // Reached by the CliException that the transport threw itself. Its exit code 3
                    // would turn into 1 if the client wrapped it again.
                    EXPECT_EQ(std::string(thrown.what()), "as is");
                    EXPECT_EQ(thrown.exitCode(), 3);
                }
            } catch (...) {
                // Lands here for types other than CliException. A case that expects a message
                // should have been mapped, so arriving here is a failure.
                EXPECT_FALSE(c.message) << "not mapped to a CliException";
                // The very failure that the transport threw, not a copy or a wrapper.
                try {
                    // The catch-all gives no access to the object, so it is thrown again to bind
                    // it as a std::exception.
                    throw;
                } catch (const std::exception& thrown) {
                    try {
                        std::rethrow_exception(c.thrown);
                    } catch (const std::exception& original) {
                        // Compares addresses, not contents. This relies on rethrow_exception
                        // handing out the stored object itself, which the C++ standard leaves to
                        // the implementation.
                        EXPECT_EQ(&thrown, &original);
                    }
                }
            }
            // Reads the mark and clears it in one step, so the next operation starts without it.
            EXPECT_EQ(platform::clearInterrupted(), c.interrupted);
            EXPECT_EQ(http->requests.size(), 1u) << "a failed exchange is not repeated";
        }
    }
}

// ---- the token

TEST_F(TorvekApiClientTest, NoFailureMessageShowsTheToken) {
    // Each script prepares the fake for one failure. They are collected first and run later, so
    // that scripted answers and thrown exceptions go through the same loop.
    std::vector<std::function<void(testsupport::FakeHttpClient&)>> scripts;
    for (const AnswerCase& c : answerCases()) {
        // Accepted answers are left out: they raise nothing and would be reported as "no failure"
        // below.
        if (std::holds_alternative<Failure>(c.expected)) {
            // Captures the case by value, because the table is a temporary that is gone by the
            // time the scripts run.
            scripts.push_back([c](testsupport::FakeHttpClient& http) {
                http.always(platform::HttpResponse{c.status, c.body, {}});
            });
        }
    }
    for (std::exception_ptr thrown :
         {std::make_exception_ptr(platform::IoError("request timed out")),
          std::make_exception_ptr(platform::IoError("")),
          std::make_exception_ptr(platform::Interrupted())}) {
        scripts.push_back([thrown](testsupport::FakeHttpClient& http) { http.always(thrown); });
    }
    for (const auto& script : scripts) {
        for (const Operation& operation : operations()) {
            script(*http);
            // Catches by the common base, since the scripts lead to both ApiException and
            // CliException and only the text matters here.
            try {
                operation.call(client());
                ADD_FAILURE() << operation.name << ": no failure";
            } catch (const std::exception& thrown) {
                EXPECT_EQ(std::string(thrown.what()).find(kToken), std::string::npos)
                    << thrown.what();
            }
        }
    }
    // The last script raises an interruption, which leaves the mark set.
    platform::clearInterrupted();
}

}  // namespace
}  // namespace torvek::api
