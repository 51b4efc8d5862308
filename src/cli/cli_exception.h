#pragma once

#include <stdexcept>
#include <string>

#include "base/failure.h"

namespace torvek {

// A failure that the user reads unchanged; ends the run with `exitCode` (1 unless given).
class CliException : public base::Failure<std::runtime_error> {
public:
    explicit CliException(const std::string& message, int exitCode = 1)
        : Failure(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

}  // namespace torvek
