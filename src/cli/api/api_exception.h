#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "base/failure.h"

namespace torvek::api {

// The service answered with a status outside 200 to 299. The status lives only in the message;
// the body is kept whole so that a caller can look into it.
class ApiException : public base::Failure<std::runtime_error> {
public:
    ApiException(int status, std::optional<std::string> body);

    // The answer's body as received; empty when there was none.
    const std::string& body() const { return body_; }

    // "HTTP <status>", then a line feed and the body unchanged when the body is not blank.
    static std::string format(int status, const std::optional<std::string>& body);

private:
    std::string body_;
};

}  // namespace torvek::api
