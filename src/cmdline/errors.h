#pragma once

// The failures a command line reports as usage errors.

#include <stdexcept>
#include <string>

#include "base/failure.h"

namespace cmdline {

class CommandSpec;

// A usage error: its message, then suggestions or the usage of `command`, on the error writer;
// exit code 2. A running command raises one against its own spec.
class ParameterException : public base::Failure<std::runtime_error> {
public:
    ParameterException(const CommandSpec& command, const std::string& message)
        : Failure(message), command_(&command) {}
    const CommandSpec& command() const { return *command_; }

private:
    const CommandSpec* command_;
};

// Thrown by a converter that refuses a value. Reported as
// "Invalid value for option '<name>': <message>".
class TypeConversionException : public base::Failure<std::runtime_error> {
public:
    using Failure::Failure;
};

// Thrown by a converter when a number does not fit. Reported as
// "Invalid value for option '<name>': cannot convert '<value>' to <type> (<message>)".
class NumericConversionException : public base::Failure<std::runtime_error> {
public:
    using Failure::Failure;
};

}  // namespace cmdline
