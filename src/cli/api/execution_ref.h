#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace torvek::api {

// One execution as the service describes it. The status is the service's text, uninterpreted;
// absent when the answer had none or had null.
struct ExecutionRef {
    ExecutionRef() = default;
    ExecutionRef(std::int64_t id, std::optional<std::string> status)
        : id(id), status(std::move(status)) {}

    std::int64_t id = 0;
    std::optional<std::string> status;

    // "ExecutionRef[id=42, status=RUNNING]", an absent status as "null".
    std::string toString() const;

    friend bool operator==(const ExecutionRef&, const ExecutionRef&) = default;
};

}  // namespace torvek::api

template <>
struct std::hash<torvek::api::ExecutionRef> {
    std::size_t operator()(const torvek::api::ExecutionRef& ref) const noexcept;
};
