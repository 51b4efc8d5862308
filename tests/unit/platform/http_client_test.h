#pragma once

// What the transport tests share: the fake service's listeners, which the test runner
// (cmake/with-fake-services.sh) starts on 127.0.0.1 and names in the environment, and a view of
// the requests the fake received.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// RapidJSON 1.1 offsets its stack's null pointer before the first allocation; the sanitizer's
// pointer check is off for RapidJSON's own functions only.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/interruption.h"

namespace testsupport {

// The port of one listener, by the name of its variable without TORVEK_ and _PORT, e.g.
// "FAKE_HTTP" or "FAULT_SILENT"; empty when the runner did not start it.
inline std::string listenerPort(const std::string& name) {
    const char* port = std::getenv(("TORVEK_" + name + "_PORT").c_str());
    return port == nullptr ? "" : port;
}

inline std::string localUrl(const std::string& scheme, const std::string& listener,
                            const std::string& path) {
    return scheme + "://127.0.0.1:" + listenerPort(listener) + path;
}

inline platform::HttpRequest get(const std::string& url,
                                 base::Duration timeout = base::Duration::ofSeconds(30)) {
    return platform::HttpRequestBuilder(url).timeout(timeout).build();
}

inline platform::HttpRequest post(const std::string& url, const std::string& body) {
    return platform::HttpRequestBuilder(url)
        .timeout(base::Duration::ofSeconds(30))
        .POST(body)
        .build();
}

struct Recorded {
    std::string method;
    std::string path;
    platform::Headers headers;
    std::string body;
    int connection = 0;
    bool tls = false;

    // The headers the transport chose to send beside the caller's, less what every request needs
    // (Host, Content-Length) and the keep-alive request that WinHTTP adds.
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

// One listener of the fake service, through its /_fake/ routes and over a client of its own, so
// that the connections of the client under test stay as they are. The listeners live as long as
// the test program, so it starts by forgetting what earlier tests did.
class Control {
public:
    explicit Control(std::string baseUrl)
        : base_(std::move(baseUrl)),
          client_(platform::newHttpClient(base::Duration::ofSeconds(5))) {
        send(post(base_ + "/_fake/reset", ""));
    }

    void script(const std::string& routes) {
        send(post(base_ + "/_fake/script", "{\"routes\":" + routes + "}"));
    }

    std::vector<Recorded> requests() {
        const platform::HttpResponse r = send(get(base_ + "/_fake/requests"));
        rapidjson::Document doc;
        doc.Parse(r.body.c_str());
        std::vector<Recorded> out;
        if (!doc.IsArray()) {
            ADD_FAILURE() << "not a list of requests: " << r.body;
            return out;
        }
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
    platform::HttpResponse send(const platform::HttpRequest& request) {
        platform::HttpResponse r = client_->send(request);
        EXPECT_EQ(r.status, 200) << r.body;
        return r;
    }

    std::string base_;
    std::shared_ptr<platform::HttpClient> client_;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"FAKE_HTTP", "FAKE_HTTPS", "FAKE_HTTPS_UNTRUSTED",
                                 "FAKE_HTTPS_WRONGHOST", "FAKE_HTTPS_EXPIRED", "FAULT_SILENT",
                                 "FAULT_BACKLOG", "FAULT_RESET", "FAULT_CLOSED"}) {
            ASSERT_NE(listenerPort(name), "")
                << "TORVEK_" << name << "_PORT is not set: run the tests through ctest, or "
                << "cmake/with-fake-services.sh tests/fake_service STATE_DIR platform_tests";
        }
        platform::clearInterrupted();
    }
    void TearDown() override { platform::clearInterrupted(); }

    // An address of the fake service over HTTP.
    static std::string url(const std::string& path) { return localUrl("http", "FAKE_HTTP", path); }

    static std::shared_ptr<platform::HttpClient> newClient(
        base::Duration connectTimeout = base::Duration::ofSeconds(15)) {
        return platform::newHttpClient(connectTimeout);
    }

    // An IoError whose message is the transport's own detail, not one of the time-outs.
    static void expectTransportFailure(platform::HttpClient& client,
                                       const platform::HttpRequest& request) {
        using ::testing::AnyOf;
        using ::testing::Eq;
        try {
            client.send(request);
            ADD_FAILURE() << "no failure";
        } catch (const platform::IoError& e) {
            EXPECT_THAT(std::string(e.what()), ::testing::Not(AnyOf(Eq(""), Eq("request timed out"),
                                                                    Eq("HTTP connect timed out"))));
        }
    }

    static void expectIoError(platform::HttpClient& client, const platform::HttpRequest& request,
                              const std::string& message) {
        try {
            client.send(request);
            ADD_FAILURE() << "no failure";
        } catch (const platform::IoError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
};

}  // namespace testsupport
