#include "cli/api/api_exception.h"

#include <utility>

#include "base/text.h"

namespace torvek::api {

ApiException::ApiException(int status, std::optional<std::string> body)
    : Failure(format(status, body)), body_(std::move(body).value_or(std::string())) {}

std::string ApiException::format(int status, const std::optional<std::string>& body) {
    std::string message = "HTTP " + std::to_string(status);
    if (body && !base::isBlank(*body)) {
        // A bare line feed: the handler adds the console's own line end after the whole message.
        message += '\n';
        message += *body;
    }
    return message;
}

}  // namespace torvek::api
