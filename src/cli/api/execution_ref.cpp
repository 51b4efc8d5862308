/*
 * Builds an execution's text form and its hash, the latter from the same two fields that equality
 * compares.
 */
#include "cli/api/execution_ref.h"

namespace torvek::api {

std::string ExecutionRef::toString() const {
    return "ExecutionRef[id=" + std::to_string(id) + ", status=" + status.value_or("null") + "]";
}

}  // namespace torvek::api

std::size_t std::hash<torvek::api::ExecutionRef>::operator()(
    const torvek::api::ExecutionRef& ref) const noexcept {
    const std::size_t idHash = std::hash<std::int64_t>{}(ref.id);
    const std::size_t statusHash = std::hash<std::optional<std::string>>{}(ref.status);
    // Unsigned arithmetic, so overflow simply wraps.
    return idHash * 31u + statusHash;
}
