#pragma once

#include <exception>
#include <string>
#include <utility>

namespace base {

// what() is a C string and ends at the first U+0000, but a message can carry outside text (an
// answer body, an argument read from a file) that holds one. A failure that carries such text
// keeps its message whole here too, and whoever writes a message reads it through messageOf.
class WholeMessage {
public:
    explicit WholeMessage(std::string message) : message_(std::move(message)) {}
    virtual ~WholeMessage() = default;
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// A standard failure type whose message is kept whole.
template <class Standard>
class Failure : public Standard, public WholeMessage {
public:
    explicit Failure(const std::string& message) : Standard(message), WholeMessage(message) {}
};

// The failure's whole message; what() for a failure that keeps none.
inline std::string messageOf(const std::exception& failure) {
    if (const auto* whole = dynamic_cast<const WholeMessage*>(&failure)) return whole->message();
    return failure.what();
}

}  // namespace base
