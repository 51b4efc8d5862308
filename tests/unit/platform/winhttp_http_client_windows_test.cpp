// The WinHTTP transport against the fake service over real sockets on 127.0.0.1. The listeners
// are started by the test runner (cmake/with-fake-services.sh), which passes their ports in the
// environment; without them the tests are skipped.
// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

std::optional<std::string> listener(const char* variable) {
    const char* port = std::getenv(variable);
    if (port == nullptr || *port == '\0') {
        return std::nullopt;
    }
    return std::string(port);
}

std::string httpUrl(const std::string& port, const std::string& path) {
    return "http://127.0.0.1:" + port + path;
}

// A port on which nothing listens: bound once, then let go.
std::string closedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return std::to_string(ntohs(address.sin_port));
}

struct Recorded {
    std::string method;
    std::string path;
    platform::Headers headers;
    std::string body;
    int connection = 0;

    // What the transport chose to send beside the caller's headers, less what every request
    // needs (Host, Content-Length) and WinHTTP's keep-alive request.
    platform::Headers ownHeaders() const {
        platform::Headers own;
        for (const auto& h : headers) {
            if (h.first != "Host" && h.first != "Content-Length" &&
                !(h.first == "Connection" && h.second == "Keep-Alive")) {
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

// The fake service's /_fake/ routes, over a client of its own so that the connections of the
// client under test stay as they are.
class Control {
public:
    explicit Control(std::string port)
        : port_(std::move(port)), client_(platform::newHttpClient(base::Duration::ofSeconds(5))) {
        send(post(httpUrl(port_, "/_fake/reset"), ""));
    }

    void script(const std::string& routes) {
        send(post(httpUrl(port_, "/_fake/script"), "{\"routes\":" + routes + "}"));
    }

    std::vector<Recorded> requests() {
        const HttpResponse r = send(get(httpUrl(port_, "/_fake/requests")));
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
            out.push_back(std::move(rec));
        }
        return out;
    }

private:
    HttpResponse send(const HttpRequest& request) {
        HttpResponse r = client_->send(request);
        EXPECT_EQ(r.status, 200) << r.body;
        return r;
    }

    std::string port_;
    std::shared_ptr<HttpClient> client_;
};

class WinHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto port = listener("TORVEK_FAKE_HTTP_PORT");
        if (!port) {
            GTEST_SKIP() << "the fake service is not running (see cmake/with-fake-services.sh)";
        }
        port_ = *port;
        platform::clearInterrupted();
    }
    void TearDown() override { platform::clearInterrupted(); }

    std::string url(const std::string& path) const { return httpUrl(port_, path); }

    static std::shared_ptr<HttpClient> newClient(
        base::Duration connectTimeout = base::Duration::ofSeconds(15)) {
        return platform::newHttpClient(connectTimeout);
    }

    // An IoError whose message is WinHTTP's own detail, not one of the time-outs.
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

    std::string port_;
};

struct HeaderCase {
    std::string name;
    std::string method;
    std::optional<std::string> body;
    platform::Headers headers;
};

TEST_F(WinHttpClientTest, SendsTheGivenHeadersAndNoneOfItsOwn) {
    const std::string bigBody = "{\"x\":\"" + std::string(100'000, 'a') + "\"}";
    const std::vector<HeaderCase> cases = {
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
        {"POST with a large body", "POST", bigBody, {{"Content-Type", "application/json"}}},
        {"GET without headers", "GET", std::nullopt, {}},
        {"empty value", "GET", std::nullopt, {{"X-Empty", ""}, {"Accept", "*/*"}}},
    };
    Control control(port_);
    control.script(R"({"* /echo": [{"status": 202, "body": "{\"id\":7}"}]})");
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
        EXPECT_THAT(response.headers, Contains(Pair("Content-Type", "application/json")));

        const Recorded rec = control.requests().back();
        EXPECT_EQ(rec.method, c.method);
        EXPECT_EQ(rec.path, "/echo");
        // No User-Agent, Accept-Encoding, Cookie or anything else of WinHTTP's own.
        EXPECT_THAT(rec.ownHeaders(), ElementsAreArray(c.headers));
        EXPECT_EQ(rec.body, c.body.value_or(""));
        if (c.body) {
            EXPECT_EQ(rec.header("Content-Length"), std::to_string(c.body->size()));
        }
    }
}

TEST_F(WinHttpClientTest, SendsThePathAndQueryAsGiven) {
    Control control(port_);
    auto client = newClient();
    for (const std::string path :
         {"/api/v1/executions/-5", "/prefix/api/v1/snapshots?x=1&y=%41", "/a;b/c%2Fd"}) {
        client->send(get(url(path)));
    }
    client->send(get(url("/frag#part")));
    std::vector<std::string> paths;
    for (const auto& rec : control.requests()) {
        paths.push_back(rec.path);
    }
    EXPECT_THAT(paths,
                ElementsAreArray({"/api/v1/executions/-5", "/prefix/api/v1/snapshots?x=1&y=%41",
                                  "/a;b/c%2Fd", "/frag"}));
}

TEST_F(WinHttpClientTest, ReturnsEveryStatusAsIsAndAnswersNoChallenge) {
    Control control(port_);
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
    std::vector<std::string> paths;
    for (const auto& rec : control.requests()) {
        paths.push_back(rec.path);
    }
    EXPECT_THAT(paths, ElementsAreArray(expected));
}

TEST_F(WinHttpClientTest, KeepsOneConnectionForThePostAndEveryPoll) {
    Control control(port_);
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

TEST_F(WinHttpClientTest, OpensANewConnectionWhenTheServerClosedIt) {
    Control control(port_);
    control.script(R"({"GET /x": [{"body": "one", "close": true}, {"body": "two"}]})");
    auto client = newClient();
    EXPECT_EQ(client->send(get(url("/x"))).body, "one");
    EXPECT_EQ(client->send(get(url("/x"))).body, "two");
    const auto recorded = control.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_NE(recorded[0].connection, recorded[1].connection);
}

TEST_F(WinHttpClientTest, KeepsNoCookies) {
    Control control(port_);
    control.script(R"({"GET /x": [{"headers": [["Set-Cookie", "session=abc; Path=/"]]}]})");
    auto client = newClient();
    client->send(get(url("/x")));
    client->send(get(url("/x")));
    const auto recorded = control.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].header("Cookie"), std::nullopt);
}

TEST_F(WinHttpClientTest, RefusesACertificateItCannotVerify) {
    // The fake's certificate comes from a test authority that Windows does not trust.
    const auto https = listener("TORVEK_FAKE_HTTPS_PORT");
    ASSERT_TRUE(https);
    auto client = newClient();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        expectTransportFailure(*client,
                               post("https://" + host + ":" + *https + "/api/v1/snapshots", "{}"));
    }
}

TEST_F(WinHttpClientTest, LostConnectionIsAnIoErrorAndTheClientCarriesOn) {
    Control control(port_);
    for (const std::string drop : {"before-headers", "mid-body", "reset"}) {
        SCOPED_TRACE(drop);
        control.script(R"({"GET /x": [{"drop": ")" + drop +
                       R"(", "body": "{\"id\":1,\"status\":\"RUNNING\"}"}, {"body": "fine"}]})");
        auto client = newClient();
        expectTransportFailure(*client, get(url("/x")));
        EXPECT_EQ(client->send(get(url("/x"))).body, "fine");
    }
    const auto reset = listener("TORVEK_FAULT_RESET_PORT");
    ASSERT_TRUE(reset);
    expectTransportFailure(*newClient(), get(httpUrl(*reset, "/x")));
}

TEST_F(WinHttpClientTest, RefusedConnectionIsAnIoError) {
    expectTransportFailure(*newClient(), get(httpUrl(closedPort(), "/x")));
}

TEST_F(WinHttpClientTest, SlowResponseTimesOut) {
    Control control(port_);
    control.script(R"({"GET /x": [{"hang": true}, {"delay": 5, "body": "late"}, {"body": "ok"}]})");
    auto client = newClient();
    const auto oneSecond = base::Duration::ofSeconds(1);
    expectIoError(*client, get(url("/x"), oneSecond), "request timed out");
    expectIoError(*client, get(url("/x"), oneSecond), "request timed out");
    EXPECT_EQ(client->send(get(url("/x"), oneSecond)).body, "ok");

    const auto silent = listener("TORVEK_FAULT_SILENT_PORT");
    ASSERT_TRUE(silent);
    expectIoError(*client, get(httpUrl(*silent, "/x"), oneSecond), "request timed out");
}

TEST_F(WinHttpClientTest, SlowConnectTimesOut) {
    const auto backlog = listener("TORVEK_FAULT_BACKLOG_PORT");
    const auto silent = listener("TORVEK_FAULT_SILENT_PORT");  // over TLS: no handshake answer
    ASSERT_TRUE(backlog && silent);
    auto client = newClient(base::Duration::ofMillis(500));
    for (const std::string& address :
         {"http://127.0.0.1:" + *backlog + "/x", "https://127.0.0.1:" + *silent + "/x"}) {
        SCOPED_TRACE(address);
        expectIoError(*client, get(address), "HTTP connect timed out");
    }
}

TEST_F(WinHttpClientTest, InterruptionEndsAHangingRequest) {
    Control control(port_);
    control.script(R"({"GET /x": [{"hang": true}, {"body": "ok"}]})");
    auto client = newClient();
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        platform::setInterrupted();
    });
    // A request time-out far beyond the interruption: the outcome shows which ended the wait.
    EXPECT_THROW(client->send(get(url("/x"), base::Duration::ofSeconds(60))),
                 platform::Interrupted);
    interrupter.join();
    EXPECT_FALSE(platform::isInterrupted());
    EXPECT_EQ(client->send(get(url("/x"))).body, "ok");
}

TEST_F(WinHttpClientTest, InterruptionBeforeSendingSendsNothing) {
    Control control(port_);
    auto client = newClient();
    platform::setInterrupted();
    EXPECT_THROW(client->send(post(url("/api/v1/snapshots"), "{}")), platform::Interrupted);
    EXPECT_FALSE(platform::isInterrupted());
    EXPECT_TRUE(control.requests().empty());
}

TEST_F(WinHttpClientTest, DecodesTheBodyByTheCharsetOfContentType) {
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
        {R"("body": "h\u00e9", "headers": [])", "h\xC3\xA9"},
        {R"("bodyBase64": "Qf9C", "headers": [["Content-Type", "application/json"]])",
         "A\xEF\xBF\xBD"
         "B"},
    };
    std::string queue;
    for (const auto& c : cases) {
        queue += (queue.empty() ? "{" : ", {") + c.answer + "}";
    }
    Control(port_).script(R"({"GET /x": [)" + queue + "]}");
    auto client = newClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(client->send(get(url("/x"))).body, c.expected);
    }
}

}  // namespace
