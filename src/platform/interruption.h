#pragma once

#include <exception>

namespace platform {

// A wait (for an answer, or a sleep) that the interruption flag ended. Carries no message.
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

// The process-wide interruption flag. Only the user's Ctrl-C sets it from outside (SIGINT and
// SIGTERM on POSIX, console control events on Windows); after the first signal the default
// action is back, so a second one ends the process at once.
void installInterruptHandlers();
bool isInterrupted();
void setInterrupted();
// Clears the flag and tells whether it was set.
bool clearInterrupted();

// How a wait gives up on the flag: clears it, so the next wait starts afresh, and throws.
[[noreturn]] inline void throwInterrupted() {
    clearInterrupted();
    throw Interrupted();
}

inline void throwIfInterrupted() {
    if (isInterrupted()) {
        throwInterrupted();
    }
}

}  // namespace platform
