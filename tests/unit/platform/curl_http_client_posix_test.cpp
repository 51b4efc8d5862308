// The libcurl transport against the fake service over real sockets on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

// RapidJSON 1.1 offsets its stack's null pointer before the first allocation; the sanitizer's
// pointer check is off for RapidJSON's own functions only.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_service_posix.h"
#include "platform/http_client.h"
#include "platform/interruption.h"

namespace {

using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpRequestBuilder;
using platform::HttpResponse;
using platform::IoError;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::Not;
using ::testing::Pair;
using testsupport::FakeService;
using testsupport::FaultServer;

struct Recorded {
    std::string method;
    std::string path;
    platform::Headers headers;
    std::string body;
    int connection = 0;
    bool tls = false;

    // The headers the transport chose to send: without Host and Content-Length, which every
    // request needs.
    platform::Headers ownHeaders() const {
        platform::Headers own;
        for (const auto& h : headers) {
            if (h.first != "Host" && h.first != "Content-Length") {
                own.push_back(h);
            }
        }
        return own;
    }
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) {
                return v;
            }
        }
        return std::nullopt;
    }
};

HttpRequest get(const std::string& url, base::Duration timeout = base::Duration::ofSeconds(30)) {
    return HttpRequestBuilder(url).timeout(timeout).build();
}

HttpRequest post(const std::string& url, const std::string& body) {
    return HttpRequestBuilder(url).timeout(base::Duration::ofSeconds(30)).POST(body).build();
}

// Talks to the fake service's /_fake/ routes over a client of its own, so the connections of
// the client under test stay as they are.
class Control {
  public:
    explicit Control(const FakeService& service)
        : base_(service.baseUrl()),
          client_(platform::newHttpClient(base::Duration::ofSeconds(5))) {}

    void script(const std::string& routes) {
        HttpResponse r =
            client_->send(post(base_ + "/_fake/script", "{\"routes\":" + routes + "}"));
        ASSERT_EQ(r.status, 200) << r.body;
    }

    std::vector<Recorded> requests() {
        HttpResponse r = client_->send(get(base_ + "/_fake/requests"));
        rapidjson::Document doc;
        doc.Parse(r.body.c_str());
        std::vector<Recorded> out;
        for (const auto& item : doc.GetArray()) {
            Recorded rec;
            rec.method = item["method"].GetString();
            rec.path = item["path"].GetString();
            for (const auto& pair : item["headers"].GetArray()) {
                rec.headers.emplace_back(pair[0].GetString(), pair[1].GetString());
            }
            rec.body = item["body"].GetString();
            rec.connection = item["connection"].GetInt();
            rec.tls = item["tls"].GetBool();
            out.push_back(std::move(rec));
        }
        return out;
    }

  private:
    std::string base_;
    std::shared_ptr<HttpClient> client_;
};

class CurlHttpClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The client reads these when it is made; the test CA is all it trusts from a file.
        ::setenv("SSL_CERT_FILE", (testsupport::certDir() / "ca.pem").c_str(), 1);
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(proxy);
        }
        ::setenv("NO_PROXY", "*", 1);
    }
    void SetUp() override { platform::clearInterrupted(); }
    void TearDown() override { platform::clearInterrupted(); }

    static std::shared_ptr<HttpClient> newClient(
        base::Duration connectTimeout = base::Duration::ofSeconds(15)) {
        return platform::newHttpClient(connectTimeout);
    }

    // An IoError whose message is the transport's own detail, not one of the time-outs.
    static void expectTransportFailure(HttpClient& client, const HttpRequest& request) {
        try {
            client.send(request);
            ADD_FAILURE() << "no failure";
        } catch (const IoError& e) {
            EXPECT_THAT(std::string(e.what()),
                        Not(AnyOf(Eq(""), Eq("request timed out"), Eq("HTTP connect timed out"))));
        }
    }

    static void expectIoError(HttpClient& client, const HttpRequest& request,
                              const std::string& message) {
        try {
            client.send(request);
            ADD_FAILURE() << "no failure";
        } catch (const IoError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
};

struct HeaderCase {
    std::string name;
    std::string method;
    std::optional<std::string> body;
    platform::Headers headers;
};

TEST_F(CurlHttpClientTest, SendsTheGivenHeadersAndNoneOfItsOwn) {
    const std::string bigBody = "{\"x\":\"" + std::string(4096, 'a') + "\"}";
    const std::vector<HeaderCase> cases = {
        {"POST as the API client sends it",
         "POST",
         "{\"tags\":{\"a\":\"b\"}}",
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
        {"Latin-1 and empty values",
         "GET",
         std::nullopt,
         {{"X-Name", "caf\xC3\xA9"}, {"X-Empty", ""}, {"Accept", "*/*"}}},
    };
    FakeService service;
    Control control(service);
    control.script(R"({"* /echo": [{"status": 202, "body": "{\"id\":7}"}]})");
    auto client = newClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequestBuilder builder(service.baseUrl() + "/echo");
        for (const auto& [n, v] : c.headers) {
            builder.header(n, v);
        }
        if (c.body) {
            builder.POST(*c.body);
        }
        HttpResponse response = client->send(std::move(builder).build());
        EXPECT_EQ(response.status, 202);
        EXPECT_EQ(response.body, "{\"id\":7}");
        EXPECT_THAT(response.headers, Contains(Pair("Content-Type", "application/json")));

        Recorded rec = control.requests().back();
        EXPECT_EQ(rec.method, c.method);
        EXPECT_EQ(rec.path, "/echo");
        EXPECT_THAT(rec.ownHeaders(), ElementsAreArray(c.headers));
        EXPECT_EQ(rec.body, c.body.value_or(""));
        if (c.body) {
            EXPECT_EQ(rec.header("Content-Length"), std::to_string(c.body->size()));
        } else {
            EXPECT_EQ(rec.header("Content-Length"), std::nullopt);
        }
    }
}

TEST_F(CurlHttpClientTest, ReturnsEveryStatusAsIsAndFollowsNoRedirect) {
    FakeService service;
    Control control(service);
    control.script(R"({
        "GET /moved": [{"status": 302, "headers": [["Location", "/elsewhere"]], "body": "see"}],
        "GET /empty": [{"status": 204, "headers": []}],
        "GET /missing": [{"status": 404, "body": "{\"error\":\"x\"}"}],
        "GET /broken": [{"status": 500, "headers": []}]
    })");
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    auto client = newClient();
    for (const Case& c : std::vector<Case>{{"/moved", 302, "see"},
                                           {"/empty", 204, ""},
                                           {"/missing", 404, "{\"error\":\"x\"}"},
                                           {"/broken", 500, ""}}) {
        SCOPED_TRACE(c.path);
        HttpResponse response = client->send(get(service.baseUrl() + c.path));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    std::vector<std::string> paths;
    for (const auto& rec : control.requests()) {
        paths.push_back(rec.path);
    }
    EXPECT_THAT(paths, ElementsAreArray({"/moved", "/empty", "/missing", "/broken"}));
}

TEST_F(CurlHttpClientTest, KeepsOneConnectionForEveryExchange) {
    for (const std::string cert : {"", "server"}) {
        SCOPED_TRACE(cert.empty() ? "http" : "https");
        FakeService service(cert);
        auto client = newClient();
        client->send(post(service.baseUrl() + "/api/v1/snapshots", "{}"));
        for (int i = 0; i < 4; ++i) {
            client->send(get(service.baseUrl() + "/api/v1/executions/1001"));
        }
        auto recorded = Control(service).requests();
        ASSERT_EQ(recorded.size(), 5u);
        for (const auto& rec : recorded) {
            EXPECT_EQ(rec.connection, recorded.front().connection);
            EXPECT_EQ(rec.tls, !cert.empty());
        }
    }
}

TEST_F(CurlHttpClientTest, OpensANewConnectionWhenTheServerClosedIt) {
    FakeService service;
    Control control(service);
    control.script(R"({"GET /x": [{"body": "one", "close": true}, {"body": "two"}]})");
    auto client = newClient();
    EXPECT_EQ(client->send(get(service.baseUrl() + "/x")).body, "one");
    EXPECT_EQ(client->send(get(service.baseUrl() + "/x")).body, "two");
    auto recorded = control.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_NE(recorded[0].connection, recorded[1].connection);
}

TEST_F(CurlHttpClientTest, TrustsTheAuthorityNamedBySslCertFile) {
    FakeService service("server");
    auto client = newClient();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        std::string url =
            "https://" + host + ":" + std::to_string(service.port()) + "/api/v1/snapshots";
        HttpResponse response = client->send(post(url, "{}"));
        EXPECT_EQ(response.status, 202);
        EXPECT_EQ(response.body, R"({"id":1001,"status":"QUEUED"})");
    }
}

TEST_F(CurlHttpClientTest, RefusesCertificatesItCannotVerify) {
    for (const std::string cert : {"untrusted", "wronghost", "expired"}) {
        SCOPED_TRACE(cert);
        FakeService service(cert);
        auto client = newClient();
        expectTransportFailure(*client, post(service.baseUrl() + "/api/v1/snapshots", "{}"));
    }
}

TEST_F(CurlHttpClientTest, LostConnectionIsAnIoErrorAndTheClientCarriesOn) {
    FakeService service;
    Control control(service);
    for (const std::string drop : {"before-headers", "mid-body", "reset"}) {
        SCOPED_TRACE(drop);
        control.script(R"({"GET /x": [{"drop": ")" + drop +
                       R"(", "body": "{\"id\":1,\"status\":\"RUNNING\"}"}, {"body": "fine"}]})");
        auto client = newClient();
        expectTransportFailure(*client, get(service.baseUrl() + "/x"));
        EXPECT_EQ(client->send(get(service.baseUrl() + "/x")).body, "fine");
    }
    FaultServer resetting("reset");
    auto client = newClient();
    expectTransportFailure(*client,
                           get("http://127.0.0.1:" + std::to_string(resetting.port()) + "/x"));
}

TEST_F(CurlHttpClientTest, RefusedConnectionIsAnIoError) {
    int port;
    {
        FaultServer closedSoon("reset");
        port = closedSoon.port();
    }  // nothing listens there any more
    auto client = newClient();
    expectTransportFailure(*client, get("http://127.0.0.1:" + std::to_string(port) + "/x"));
}

TEST_F(CurlHttpClientTest, SlowResponseTimeOut) {
    FakeService service;
    Control control(service);
    control.script(R"({"GET /x": [{"hang": true}, {"delay": 5, "body": "late"}, {"body": "ok"}]})");
    auto client = newClient();
    const auto oneSecond = base::Duration::ofSeconds(1);
    expectIoError(*client, get(service.baseUrl() + "/x", oneSecond), "request timed out");
    expectIoError(*client, get(service.baseUrl() + "/x", oneSecond), "request timed out");
    EXPECT_EQ(client->send(get(service.baseUrl() + "/x", oneSecond)).body, "ok");

    FaultServer silent("silent");
    expectIoError(*client,
                  get("http://127.0.0.1:" + std::to_string(silent.port()) + "/x", oneSecond),
                  "request timed out");
}

TEST_F(CurlHttpClientTest, SlowConnectTimeOut) {
    FaultServer backlog("backlog");
    FaultServer silent("silent");  // over TLS: the handshake never gets an answer
    auto client = newClient(base::Duration::ofMillis(500));
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(backlog.port()) + "/x",
                                   "https://127.0.0.1:" + std::to_string(silent.port()) + "/x"}) {
        SCOPED_TRACE(url);
        expectIoError(*client, get(url), "HTTP connect timed out");
    }
}

TEST_F(CurlHttpClientTest, InterruptionEndsAHangingRequest) {
    FakeService service;
    Control control(service);
    control.script(R"({"GET /x": [{"hang": true}, {"body": "ok"}]})");
    auto client = newClient();
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        platform::setInterrupted();
    });
    // A request time-out far beyond the interruption: the outcome shows which ended the wait.
    EXPECT_THROW(client->send(get(service.baseUrl() + "/x", base::Duration::ofSeconds(60))),
                 platform::Interrupted);
    interrupter.join();
    EXPECT_FALSE(platform::isInterrupted());
    EXPECT_EQ(client->send(get(service.baseUrl() + "/x")).body, "ok");
}

TEST_F(CurlHttpClientTest, InterruptionBeforeSendingSendsNothing) {
    FakeService service;
    auto client = newClient();
    platform::setInterrupted();
    EXPECT_THROW(client->send(post(service.baseUrl() + "/api/v1/snapshots", "{}")),
                 platform::Interrupted);
    EXPECT_TRUE(Control(service).requests().empty());
}

TEST_F(CurlHttpClientTest, DecodesTheBodyByTheCharsetOfContentType) {
    struct Case {
        std::string answer;  // the fake's answer without its braces
        std::string expected;
    };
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
        queue += (queue.empty() ? "{" : ", {") + c.answer + "}";
    }
    FakeService service;
    Control(service).script(R"({"GET /x": [)" + queue + "]}");
    auto client = newClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(client->send(get(service.baseUrl() + "/x")).body, c.expected);
    }
}

}  // namespace
