#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/failure.h"

namespace platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A failed exchange: resolving, connecting, TLS, a lost connection, or one of the two time-outs
// ("HTTP connect timed out", "request timed out"). The message is the transport's own detail.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An address or header value that no request may carry; thrown while a request is built,
// before any connection. Its message never holds a header's value; it may quote the address.
class InvalidRequest : public base::Failure<std::invalid_argument> {
public:
    using Failure::Failure;
};

// A finished request. Only HttpRequestBuilder makes one, so its address and headers are checked.
struct HttpRequest {
    std::string method;
    std::string url;
    Headers headers;                  // in the order they were set
    std::optional<std::string> body;  // sent as is (UTF-8 bytes)
    base::Duration timeout;           // time allowed for the answer; zero: no limit
};

class HttpRequestBuilder {
public:
    // Checks the address: absolute http or https (any letter case) with a host, and no character
    // that an address may not hold. Throws InvalidRequest otherwise.
    explicit HttpRequestBuilder(std::string url);
    // Throws InvalidRequest unless the time-out is positive. Without one there is no limit.
    HttpRequestBuilder& timeout(base::Duration timeout);
    // Throws InvalidRequest, without the value in the message, for a value holding a control
    // character other than tab or a character above U+00FF.
    HttpRequestBuilder& header(std::string name, std::string value);
    HttpRequestBuilder& GET();
    HttpRequestBuilder& POST(std::string body);
    HttpRequest build() &&;
    // For a chain of calls, which leaves an lvalue: copies the request.
    HttpRequest build() const&;

private:
    HttpRequest request_;
};

struct HttpResponse {
    int status = 0;
    std::string body;  // decoded to UTF-8 by the charset that Content-Type names
    Headers headers;
};

// One blocking exchange at a time; redirects are never followed.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Throws IoError, or Interrupted (interruption.h) when the flag is set before or while it
    // waits; like the default sleeper, it clears the flag when it throws Interrupted.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// The platform's transport (libcurl on POSIX, WinHTTP on Windows). Throws
// std::invalid_argument unless the connect time-out is positive. On POSIX it reads
// SSL_CERT_FILE and SSL_CERT_DIR here, once.
std::shared_ptr<HttpClient> newHttpClient(base::Duration connectTimeout);

}  // namespace platform
