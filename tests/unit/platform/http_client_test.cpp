// The platform's transport (libcurl or WinHTTP) against the fake service over real sockets on
// 127.0.0.1: what every HttpClient must do, whichever library carries it.

#include "http_client_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "platform/interruption.h"

namespace {

using platform::HttpRequestBuilder;
using platform::HttpResponse;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Pair;
using testsupport::Control;
using testsupport::get;
using testsupport::HttpClientTest;
using testsupport::localUrl;
using testsupport::post;

// Keeps the order in which the fake recorded the requests. Comparing the result with
// ElementsAreArray therefore checks order and count as well, so a request repeated or added by the
// transport fails the test.
std::vector<std::string> pathsOf(const std::vector<testsupport::Recorded>& recorded) {
    std::vector<std::string> paths;
    for (const auto& rec : recorded) {
        paths.push_back(rec.path);
    }
    return paths;
}

// ownHeaders() strips only Host, Content-Length and WinHTTP's keep-alive header. Whatever else is
// left must equal the case's list, in the same order and with the same spelling.
TEST_F(HttpClientTest, SendsTheGivenHeadersAndNoneOfItsOwn) {
    struct Case {
        std::string name;
        std::string method;
        std::optional<std::string> body;
        platform::Headers headers;
    };
    // The body comes to 100,008 bytes: 6 before the run of letters and 2 after it. Some libcurl
    // versions announce a POST of this size with "Expect: 100-continue", which would show up among
    // the recorded headers.
    const std::string bigBody = "{\"x\":\"" + std::string(100'000, 'a') + "\"}";
    const std::vector<Case> cases = {
        {"POST as the API client sends it",
         "POST",
         "{\"description\":\"caf\xC3\xA9 \xE5\x80\xA4\"}",
         {{"Authorization", "Bearer t0k"},
          {"Accept", "application/json"},
          {"Content-Type", "application/json"}}},
        {"GET as the API client sends it",
         "GET",
         std::nullopt,
         {{"Authorization", "Bearer t0k"}, {"Accept", "application/json"}}},
        {"POST without Content-Type", "POST", "{}", {{"Authorization", "Bearer t0k"}}},
        {"POST with a large body", "POST", bigBody, {{"Content-Type", "application/json"}}},
        {"GET without headers", "GET", std::nullopt, {}},
        {"empty value", "GET", std::nullopt, {{"X-Empty", ""}, {"Accept", "*/*"}}},
    };
    Control control(url(""));
    // The star stands for either method, and the single answer has to serve all six cases.
    control.script(R"({"* /echo": [{"status": 202, "body": "{\"id\":7}"}]})");
    // One client sends every case, so a header left over from an earlier request, such as
    // Content-Type, would show in the next one.
    auto client = newClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequestBuilder builder(url("/echo"));
        for (const auto& [n, v] : c.headers) {
            builder.header(n, v);
        }
        if (c.body) {
            builder.POST(*c.body);
        }
        const HttpResponse response = client->send(std::move(builder).build());
        EXPECT_EQ(response.status, 202);
        EXPECT_EQ(response.body, "{\"id\":7}");
        // The script names no headers, so this Content-Type is the one the fake adds by itself. An
        // answer without it needs an explicit empty list, as in the charset test below.
        EXPECT_THAT(response.headers, Contains(Pair("Content-Type", "application/json")));

        // The log holds everything since the Control was made, so the last entry is the one for
        // this case.
        const testsupport::Recorded rec = control.requests().back();
        EXPECT_EQ(rec.method, c.method);
        EXPECT_EQ(rec.path, "/echo");
        // No User-Agent, Accept-Encoding, Expect, Cookie or anything else of the library's own.
        EXPECT_THAT(rec.ownHeaders(), ElementsAreArray(c.headers));
        // An absent body and an empty one are both recorded as an empty string; the Content-Length
        // checks below tell them apart.
        EXPECT_EQ(rec.body, c.body.value_or(""));
        if (c.body) {
            // The length counts bytes, not characters: the first case has 24 characters but needs
            // 27 bytes in UTF-8. ownHeaders() leaves this header out, so it is checked here by
            // itself.
            EXPECT_EQ(rec.header("Content-Length"), std::to_string(c.body->size()));
        } else {
            // A GET must carry no Content-Length at all, not even a zero.
            EXPECT_EQ(rec.header("Content-Length"), std::nullopt);
        }
    }
}

// A header value is UTF-8 text of characters up to U+00FF; HTTP carries each as one octet
// (ISO-8859-1), which the fake reads back as such.
TEST_F(HttpClientTest, SendsThePathAndQueryAsGiven) {
    // Only the recorded request targets matter here, so nothing is scripted and the answers are
    // ignored. A send that failed would still end the test by its exception.
    Control control(url(""));
    auto client = newClient();
    // Each address would change if a library tidied it. Decoding would turn %41 into A and %2F
    // into a slash, and resolving dot segments, which libcurl does unless told otherwise, would
    // turn /a/../b into /b. The last one also has dots in its query, which must stay too.
    for (const std::string path : {"/api/v1/executions/-5", "/prefix/api/v1/snapshots?x=1&y=%41",
                                   "/a;b/c%2Fd", "/frag#part", "/a/../b", "//a/./b/../c?d=/../"}) {
        client->send(get(url(path)));
    }
    // The fragment stays with the client; dot segments and empty segments are not resolved.
    EXPECT_THAT(pathsOf(control.requests()),
                ElementsAreArray({"/api/v1/executions/-5", "/prefix/api/v1/snapshots?x=1&y=%41",
                                  "/a;b/c%2Fd", "/frag", "/a/../b", "//a/./b/../c?d=/../"}));
}

// An error status is a normal result of send(), not an exception. The list of paths is compared
// after the loop: following a Location would add /elsewhere to it, and answering the challenge
// with a second try would add another /login.
TEST_F(HttpClientTest, ReturnsEveryStatusAsIsAndFollowsNoRedirectNorChallenge) {
    Control control(url(""));
    control.script(R"({
        "GET /moved": [{"status": 302, "headers": [["Location", "/elsewhere"]], "body": "see"}],
        "GET /kept": [{"status": 307, "headers": [["Location", "/elsewhere"]]}],
        "GET /empty": [{"status": 204, "headers": []}],
        "GET /login": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"x\""],
                                                   ["Content-Type", "text/plain"]],
                        "body": "who"}],
        "GET /missing": [{"status": 404, "body": "{\"error\":\"x\"}"}],
        "GET /broken": [{"status": 500, "headers": []}]
    })");
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {{"/moved", 302, "see"},
                                     {"/kept", 307, ""},
                                     {"/empty", 204, ""},
                                     {"/login", 401, "who"},
                                     {"/missing", 404, "{\"error\":\"x\"}"},
                                     {"/broken", 500, ""}};
    auto client = newClient();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse response = client->send(get(url(c.path)));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        expected.push_back(c.path);
    }
    EXPECT_THAT(pathsOf(control.requests()), ElementsAreArray(expected));
}

// The recorded connection number shows reuse. Control talks to the fake through a client of its
// own, and its calls are not in the log, so the POST and four GETs make exactly five entries.
TEST_F(HttpClientTest, KeepsOneConnectionForThePostAndEveryPoll) {
    Control control(url(""));
    auto client = newClient();
    client->send(post(url("/api/v1/snapshots"), "{}"));
    for (int i = 0; i < 4; ++i) {
        client->send(get(url("/api/v1/executions/1001")));
    }
    const auto recorded = control.requests();
    ASSERT_EQ(recorded.size(), 5u);
    for (const auto& rec : recorded) {
        EXPECT_EQ(rec.connection, recorded.front().connection);
    }
}

// The fake closes the connection after the first answer. The client has to notice this and connect
// again, without letting the second send fail.
TEST_F(HttpClientTest, OpensANewConnectionWhenTheServerClosedIt) {
    Control control(url(""));
    control.script(R"({"GET /x": [{"body": "one", "close": true}, {"body": "two"}]})");
    auto client = newClient();
    EXPECT_EQ(client->send(get(url("/x"))).body, "one");
    EXPECT_EQ(client->send(get(url("/x"))).body, "two");
    const auto recorded = control.requests();
    // Asserted rather than expected, because the next line indexes both entries.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_NE(recorded[0].connection, recorded[1].connection);
}

// The cookie's path covers /x, so a client with a cookie store would send it back with the second
// request.
TEST_F(HttpClientTest, KeepsNoCookies) {
    Control control(url(""));
    control.script(R"({"GET /x": [{"headers": [["Set-Cookie", "session=abc; Path=/"]]}]})");
    auto client = newClient();
    client->send(get(url("/x")));
    client->send(get(url("/x")));
    const auto recorded = control.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].header("Cookie"), std::nullopt);
}

TEST_F(HttpClientTest, RefusesCertificatesItCannotVerify) {
    // Self-signed, and, from the test authority that the POSIX transport trusts through
    // SSL_CERT_FILE, one for another host and one that has expired.
    for (const char* listener :
         {"FAKE_HTTPS_UNTRUSTED", "FAKE_HTTPS_WRONGHOST", "FAKE_HTTPS_EXPIRED"}) {
        SCOPED_TRACE(listener);
        auto client = newClient();
        // The helper rejects both time-out messages, so a handshake that merely stalled would not
        // pass for a refused certificate.
        expectTransportFailure(*client,
                               post(localUrl("https", listener, "/api/v1/snapshots"), "{}"));
    }
}

// The client must not retry by itself. A silent second try would get the "fine" answer, and the
// helper would then report that there was no failure.
TEST_F(HttpClientTest, LostConnectionIsAnIoErrorAndTheClientCarriesOn) {
    Control control(url(""));
    for (const std::string drop : {"before-headers", "mid-body", "reset"}) {
        SCOPED_TRACE(drop);
        // Every pass scripts the same route anew, and the new list has to replace what the last
        // pass left, so that the dropped answer comes first again.
        control.script(R"({"GET /x": [{"drop": ")" + drop +
                       R"(", "body": "{\"id\":1,\"status\":\"RUNNING\"}"}, {"body": "fine"}]})");
        // The same client sends both requests of a pass, which shows that a broken connection does
        // not spoil the next request.
        auto client = newClient();
        expectTransportFailure(*client, get(url("/x")));
        EXPECT_EQ(client->send(get(url("/x"))).body, "fine");
    }
    // The temporary shared_ptr lives until the end of the full expression, so the reference passed
    // to the helper stays valid during the call.
    expectTransportFailure(*newClient(), get(localUrl("http", "FAULT_RESET", "/x")));
}

// A refusal has to be told apart from a slow connect: the helper does not accept "HTTP connect
// timed out" as the message.
TEST_F(HttpClientTest, RefusedConnectionIsAnIoError) {
    expectTransportFailure(*newClient(), get(localUrl("http", "FAULT_CLOSED", "/x")));
}

TEST_F(HttpClientTest, SlowResponseTimeOut) {
    Control control(url(""));
    // Each send takes the next answer: one that never comes, one that takes 5 seconds against a
    // limit of 1, and one at once. The third send must get "ok", so the late answer to the second
    // must not be taken for its reply.
    control.script(R"({"GET /x": [{"hang": true}, {"delay": 5, "body": "late"}, {"body": "ok"}]})");
    auto client = newClient();
    const auto oneSecond = base::Duration::ofSeconds(1);
    expectIoError(*client, get(url("/x"), oneSecond), "request timed out");
    expectIoError(*client, get(url("/x"), oneSecond), "request timed out");
    EXPECT_EQ(client->send(get(url("/x"), oneSecond)).body, "ok");

    // Over plain HTTP the silent listener does complete the connection, so the request's limit
    // ends the wait. Over TLS the same listener runs into the connect limit, as the next test
    // shows.
    expectIoError(*client, get(localUrl("http", "FAULT_SILENT", "/x"), oneSecond),
                  "request timed out");
}

// The connect limit is 500 ms while get() allows the request 30 seconds, so the message tells
// which of the two ended the wait.
TEST_F(HttpClientTest, SlowConnectTimeOut) {
    auto client = newClient(base::Duration::ofMillis(500));
    // A full backlog never accepts; over TLS, the silent listener never answers the handshake.
    for (const std::string& address :
         {localUrl("http", "FAULT_BACKLOG", "/x"), localUrl("https", "FAULT_SILENT", "/x")}) {
        SCOPED_TRACE(address);
        expectIoError(*client, get(address), "HTTP connect timed out");
    }
}

TEST_F(HttpClientTest, InterruptionEndsAHangingRequest) {
    Control control(url(""));
    control.script(R"({"GET /x": [{"hang": true}, {"body": "ok"}]})");
    auto client = newClient();
    // The flag goes up only once the fake holds the request, so the wait that ends is the wait
    // for the answer, not the check before sending (which would leave the hang queued).
    std::thread interrupter([&control] {
        // Until the join, only this thread uses control, and the main thread uses only the client
        // under test.
        while (control.requests().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Raised after the last call to control, whose own client heeds the same flag and would be
        // interrupted too.
        platform::setInterrupted();
    });
    // A request time-out far beyond the interruption: the outcome shows which ended the wait.
    EXPECT_THROW(client->send(get(url("/x"), base::Duration::ofSeconds(60))),
                 platform::Interrupted);
    // The thread holds a reference to control, and destroying a std::thread that is still joinable
    // ends the program.
    interrupter.join();
    // Throwing Interrupted takes the flag down again; otherwise the next send would be interrupted
    // as well.
    EXPECT_FALSE(platform::isInterrupted());
    EXPECT_EQ(client->send(get(url("/x"))).body, "ok");
}

TEST_F(HttpClientTest, InterruptionBeforeSendingSendsNothing) {
    Control control(url(""));
    auto client = newClient();
    platform::setInterrupted();
    EXPECT_THROW(client->send(post(url("/api/v1/snapshots"), "{}")), platform::Interrupted);
    // The flag must be down before the log is read, because requests() itself sends through an
    // HttpClient.
    EXPECT_FALSE(platform::isInterrupted());
    EXPECT_TRUE(control.requests().empty());
}

TEST_F(HttpClientTest, DecodesTheBodyByTheCharsetOfContentType) {
    struct Case {
        std::string answer;  // the fake's answer without its braces
        std::string expected;
    };
    // Without a charset, without a Content-Type or with an unknown charset, the body is read as
    // UTF-8. A byte that is not valid there becomes U+FFFD, the bytes EF BF BD. That expected
    // literal is split before the B, because B is a hex digit and would be taken into the escape.
    const std::vector<Case> cases = {
        {R"("body": "caf\u00e9", "bodyEncoding": "latin-1",
            "headers": [["Content-Type", "application/json; charset=ISO-8859-1"]])",
         "caf\xC3\xA9"},
        {R"("body": "h\u00e9\u20ac", "bodyEncoding": "utf-16-le",
            "headers": [["content-type", "text/plain;charset=\"UTF-16LE\""]])",
         "h\xC3\xA9\xE2\x82\xAC"},
        {R"("body": "h\u00e9", "headers": [["Content-Type", "application/json"]])", "h\xC3\xA9"},
        {R"("body": "h\u00e9", "headers": [])", "h\xC3\xA9"},
        {R"("bodyBase64": "Qf9C", "headers": [["Content-Type", "application/json"]])",
         "A\xEF\xBF\xBD"
         "B"},
        {R"("body": "h\u00e9", "headers": [["Content-Type", "text/plain; charset=x-unknown"]])",
         "h\xC3\xA9"},
    };
    std::string queue;
    for (const auto& c : cases) {
        // Builds "{first}, {second}" in the order of the cases, so the n-th send gets the n-th
        // case's answer.
        queue += (queue.empty() ? "{" : ", {") + c.answer + "}";
    }
    // The temporary Control resets the fake and scripts it. The script is held by the fake, so it
    // outlasts the object.
    Control(url("")).script(R"({"GET /x": [)" + queue + "]}");
    auto client = newClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(client->send(get(url("/x"))).body, c.expected);
    }
}

}  // namespace
