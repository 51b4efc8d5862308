#pragma once

// What both transports do around their library's calls: the checks on a request, the two time
// limits, and reading the answer's head and body. A transport file holds only what its library
// needs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "platform/http_client.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// The connect time-out in whole milliseconds, from 1 up to `max` (what the library's type
// holds). Throws std::invalid_argument unless it is positive.
std::int64_t connectTimeoutMillis(base::Duration connectTimeout, std::int64_t max);

// When the answer must be in; none for a request without a time-out or with one beyond a
// century, which cannot be reached.
std::optional<SteadyClock::time_point> answerDeadline(base::Duration timeout);

// Throws InvalidRequest, without the value in the message, for a value no request may carry.
// The transports hold a request made without the builder to the same rule.
void requireValidHeaderValue(const std::string& name, std::string_view value);

// The value of the last header of that name, in any letter case.
std::optional<std::string_view> headerValue(const Headers& headers, std::string_view name);

// Without the optional white space around it, nor a line end left after it.
std::string_view trimOws(std::string_view text);

// One line of an answer's head after its status line, with or without its line end: a field
// "Name: value", or the continuation of the one before (obsolete line folding). Anything else
// is passed over.
void addHeaderLine(Headers& headers, std::string_view line);

// The answer, its body decoded by the charset that its Content-Type names.
HttpResponse makeResponse(int status, std::string_view body, Headers headers);

}  // namespace platform
