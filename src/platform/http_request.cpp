#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/url.h"
#include "platform/http_client.h"

namespace platform {
namespace {

// RFC 9110 token characters: a name that is not one could smuggle a second header line.
bool isTokenChar(char c) {
    if (base::isAsciiAlpha(c) || base::isAsciiDigit(c)) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isValidHeaderName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (!isTokenChar(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

HttpRequestBuilder::HttpRequestBuilder(std::string url) {
    if (auto problem = base::urlProblem(url)) {
        throw InvalidRequest(*problem);
    }
    request_.method = "GET";
    request_.url = std::move(url);
}

HttpRequestBuilder& HttpRequestBuilder::timeout(base::Duration timeout) {
    if (timeout.isNegative() || timeout.isZero()) {
        throw InvalidRequest("request timeout must be positive");
    }
    request_.timeout = timeout;
    return *this;
}

HttpRequestBuilder& HttpRequestBuilder::header(std::string name, std::string value) {
    if (!isValidHeaderName(name)) {
        throw InvalidRequest("invalid header name");
    }
    if (!base::isValidHeaderValue(value)) {
        throw InvalidRequest("invalid header value for " + name);
    }
    request_.headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpRequestBuilder& HttpRequestBuilder::GET() {
    request_.method = "GET";
    request_.body.reset();
    return *this;
}

HttpRequestBuilder& HttpRequestBuilder::POST(std::string body) {
    request_.method = "POST";
    request_.body = std::move(body);
    return *this;
}

HttpRequest HttpRequestBuilder::build() && {
    return std::move(request_);
}

HttpRequest HttpRequestBuilder::build() const& {
    return request_;
}

}  // namespace platform
