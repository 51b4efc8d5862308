#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http_client.h"

namespace {

using platform::HttpRequestBuilder;
using platform::InvalidRequest;
using ::testing::HasSubstr;
using ::testing::Not;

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

TEST(HttpRequestBuilder, RefusesAddressesBeforeAnyConnection) {
    for (const std::string url : {"", "/api/v1/snapshots", "ftp://host/x", "file:///etc/passwd",
                                  "http://", "http:///path", "https://ho st/x", "https://host/a b",
                                  "mailto:someone@example.com", "  https://host/x"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(HttpRequestBuilder{url}, InvalidRequest);
    }
}

TEST(HttpRequestBuilder, AcceptsHeaderValuesUpToLatin1) {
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
    for (const std::string& value :
         {"Bearer secret\x01"s, "Bearer secret\r\nX-Injected: 1"s, "Bearer secret\n"s,
          "Bearer secret\0tail"s, "Bearer secret\xE2\x82\xAC"s, "Bearer secret\xFF"s}) {
        SCOPED_TRACE(::testing::PrintToString(value));
        try {
            HttpRequestBuilder("https://host/x").header("Authorization", value);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidRequest& e) {
            EXPECT_THAT(e.what(), HasSubstr("Authorization"));
            EXPECT_THAT(e.what(), Not(HasSubstr("secret")));
        }
    }
}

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

    platform::HttpRequest get = HttpRequestBuilder("https://host/x").POST("body").GET().build();
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.body.has_value());
}

TEST(HttpRequestBuilder, RefusesATimeoutThatIsNotPositive) {
    for (base::Duration d : {base::Duration{}, base::Duration::ofMillis(-1)}) {
        EXPECT_THROW(HttpRequestBuilder("https://host/x").timeout(d), InvalidRequest);
    }
}

}  // namespace
