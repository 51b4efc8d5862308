// What only the WinHTTP transport does: it trusts the Windows certificate store and nothing else.

#include <gtest/gtest.h>

#include <string>

#include "http_client_test.h"

namespace {

using testsupport::listenerPort;
using testsupport::post;

class WinHttpClientTest : public testsupport::HttpClientTest {};

TEST_F(WinHttpClientTest, TrustsOnlyTheWindowsCertificateStore) {
    // The certificate is sound, but its authority is only in the file that SSL_CERT_FILE names.
    auto client = newClient();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        expectTransportFailure(
            *client,
            post("https://" + host + ":" + listenerPort("FAKE_HTTPS") + "/api/v1/snapshots", "{}"));
    }
}

}  // namespace
