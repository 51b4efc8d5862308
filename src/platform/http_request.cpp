/*
 * Turns a caller's input into a checked request, and an answer's raw head and body into a
 * response. The builder starts from a checked address and the GET method; its timeout and header
 * calls test their arguments before touching the stored request, so a rejected call leaves it
 * unchanged. On the way back, head lines go through addHeaderLine in order of arrival, because a
 * folded line extends the field before it. makeResponse comes last, since decoding the body needs
 * the collected Content-Type.
 */
#include "platform/http_request.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/charset.h"
#include "base/url.h"
#include "platform/http_client.h"

namespace platform {
namespace {

// RFC 9110 token characters: a name that is not one could smuggle a second header line.
bool isTokenChar(char c) {
    if (base::isAsciiAlpha(c) || base::isAsciiDigit(c)) {
        return true;
    }
    // The view leaves out the literal's terminating NUL, so a NUL inside a name is not found here
    // and is refused.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isValidHeaderName(std::string_view name) {
    // The loop below has nothing to refuse in an empty name and would accept it.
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

std::int64_t connectTimeoutMillis(base::Duration connectTimeout, std::int64_t max) {
    if (connectTimeout.isNegative() || connectTimeout.isZero()) {
        throw std::invalid_argument("connect timeout must be positive");
    }
    std::int64_t millis = max;
    try {
        millis = std::min(connectTimeout.toMillis(), max);
    } catch (const base::ArithmeticError&) {
        // Longer than any library counts: the longest it can.
    }
    // At least 1, because libcurl takes a connect time-out of 0 as a request for its own default.
    return std::max<std::int64_t>(millis, 1);
}

std::optional<SteadyClock::time_point> answerDeadline(base::Duration timeout) {
    // The century also keeps the sum below in the clock's range.
    constexpr std::int64_t kNoLimitSeconds = 100LL * 365 * 24 * 3600;
    // The bound is 3,153,600,000 seconds, about 3.15e18 nanoseconds; a signed 64-bit count holds
    // about 9.22e18.
    if (timeout.isNegative() || timeout.isZero() || timeout.seconds >= kNoLimitSeconds) {
        return std::nullopt;
    }
    return SteadyClock::now() + std::chrono::seconds(timeout.seconds) +
           std::chrono::nanoseconds(timeout.nanos);
}

void requireValidHeaderValue(const std::string& name, std::string_view value) {
    if (!base::isValidHeaderValue(value)) {
        throw InvalidRequest("invalid header value for " + name);
    }
}

// The result is a view into `headers`, valid only while that entry stays unchanged. The scan goes
// on after a match, so a later duplicate replaces an earlier one.
std::optional<std::string_view> headerValue(const Headers& headers, std::string_view name) {
    std::optional<std::string_view> found;
    for (const auto& [n, v] : headers) {
        if (base::equalsIgnoringAsciiCase(n, name)) {
            found = v;
        }
    }
    return found;
}

std::string_view trimOws(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

void addHeaderLine(Headers& headers, std::string_view line) {
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!headers.empty()) {
            // "text/html;" followed by the line "  charset=utf-8" becomes "text/html;
            // charset=utf-8". With no field to extend, the line is dropped.
            headers.back().second.append(" ").append(trimOws(line));
        }
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        // Only the first colon separates, so "Host: a:80" gives the value "a:80".
        headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(trimOws(line.substr(colon + 1))));
    }
}

HttpResponse makeResponse(int status, std::string_view body, Headers headers) {
    HttpResponse response;
    response.status = status;
    // Decoding comes before the move below, as the Content-Type view points into `headers`.
    response.body = base::decodeBody(body, headerValue(headers, "Content-Type").value_or(""));
    response.headers = std::move(headers);
    return response;
}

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
    // The name is checked first because this call quotes it in its message.
    requireValidHeaderValue(name, value);
    request_.headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpRequestBuilder& HttpRequestBuilder::GET() {
    request_.method = "GET";
    // Drops the body that an earlier POST call may have set; headers and time-out stay.
    request_.body.reset();
    return *this;
}

HttpRequestBuilder& HttpRequestBuilder::POST(std::string body) {
    request_.method = "POST";
    request_.body = std::move(body);
    return *this;
}

// Moves the request out, so the builder must not be built from again.
HttpRequest HttpRequestBuilder::build() && {
    return std::move(request_);
}

HttpRequest HttpRequestBuilder::build() const& {
    return request_;
}

}  // namespace platform
