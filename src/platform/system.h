#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "base/line_writer.h"

namespace platform {

// The platform's line end: CR LF on Windows, LF elsewhere.
extern const std::string_view kLineEnd;

// Environment variables by exact, case-sensitive name.
using Environment = std::map<std::string, std::string, std::less<>>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual base::Instant instant() const = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Blocks for the duration. The default sleeper throws base::ArithmeticError ("long
    // overflow"), std::invalid_argument ("timeout value is negative") or Interrupted
    // (interruption.h).
    virtual void sleep(base::Duration duration) = 0;
};

std::shared_ptr<Clock> systemClock();
std::shared_ptr<Sleeper> defaultSleeper();
std::shared_ptr<const Environment> processEnvironment();
std::shared_ptr<base::LineWriter> standardOutput();
std::shared_ptr<base::LineWriter> standardError();

}  // namespace platform
