#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Hash codes of the request values, computed the way the service's Java world computes them
// (String.hashCode over UTF-16 code units, Long.hashCode, 32-bit wrap-around), so that a value
// hashes the same on every platform.
namespace torvek::api {

// Sum of each UTF-16 code unit times 31 to the power of the number of units after it. The text
// is UTF-8; a malformed sequence counts as U+FFFD.
std::int32_t hashCode(std::string_view text);
// Exclusive-or of the upper and lower 32 bits.
std::int32_t hashCode(std::int64_t value);

// Absent hashes to 0.
template <typename T>
std::int32_t hashCode(const std::optional<T>& value) {
    return value ? hashCode(*value) : 0;
}

// One step of a record's hash: 31 * hash + next, wrapping around.
inline std::int32_t combineHash(std::int32_t hash, std::int32_t next) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(hash) * 31u +
                                     static_cast<std::uint32_t>(next));
}

}  // namespace torvek::api
