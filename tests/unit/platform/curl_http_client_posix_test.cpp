// What only the libcurl transport does: it trusts the authority that SSL_CERT_FILE names, which
// the test runner points at the fake service's test authority.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "http_client_test.h"
#include "platform/http_client.h"

namespace {

using ::testing::ElementsAreArray;
using platform::HttpRequestBuilder;
using platform::HttpResponse;
using testsupport::Control;
using testsupport::get;
using testsupport::listenerPort;
using testsupport::post;

class CurlHttpClientTest : public testsupport::HttpClientTest {};

TEST_F(CurlHttpClientTest, TrustsTheAuthorityNamedBySslCertFile) {
    auto client = newClient();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const HttpResponse response = client->send(
            post("https://" + host + ":" + listenerPort("FAKE_HTTPS") + "/api/v1/snapshots", "{}"));
        EXPECT_EQ(response.status, 202);
        EXPECT_EQ(response.body, R"({"id":1001,"status":"QUEUED"})");
    }
}

TEST_F(CurlHttpClientTest, KeepsOneTlsConnectionForThePostAndEveryPoll) {
    const std::string base = "https://127.0.0.1:" + listenerPort("FAKE_HTTPS");
    Control control(base);
    auto client = newClient();
    client->send(post(base + "/api/v1/snapshots", "{}"));
    for (int i = 0; i < 4; ++i) {
        client->send(get(base + "/api/v1/executions/1001"));
    }
    const auto recorded = control.requests();
    ASSERT_EQ(recorded.size(), 5u);
    for (const auto& rec : recorded) {
        EXPECT_EQ(rec.connection, recorded.front().connection);
        EXPECT_TRUE(rec.tls);
    }
}

// WinHTTP offers no way to hand it header octets (under wine it sends UTF-8), so this holds for
// the libcurl transport only.
TEST_F(CurlHttpClientTest, SendsEachHeaderCharacterAsOneOctet) {
    Control control(url(""));
    const platform::Headers headers = {{"X-Name", "caf\xC3\xA9"}, {"X-Top", "\xC3\xBF\tA"}};
    HttpRequestBuilder builder(url("/x"));
    for (const auto& [n, v] : headers) {
        builder.header(n, v);
    }
    newClient()->send(std::move(builder).build());
    const auto recorded = control.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_THAT(recorded[0].ownHeaders(), ElementsAreArray(headers));
}

}  // namespace
