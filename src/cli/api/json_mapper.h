#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/api/restore_request.h"
#include "cli/api/snapshot_request.h"

namespace torvek::api {

// The JSON writer could not write a value.
class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not one strict JSON value, or one beyond the reader's limits.
class JsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class JsonKind { kNull, kBoolean, kNumber, kString, kArray, kObject };

namespace detail {
struct JsonNodes;
}

// A view of one value inside a JsonTree; valid while the tree lives.
class JsonNode {
public:
    JsonKind kind() const;
    // kBoolean: its value.
    bool boolean() const;
    // kNumber: true when it has neither a fraction nor an exponent.
    bool isIntegral() const;
    // kString: the decoded text (UTF-8); kNumber: the number exactly as written; else empty.
    std::string_view text() const;
    // The elements of an array; the members of an object, in their order; else nothing.
    std::vector<JsonNode> elements() const;
    std::vector<std::pair<std::string_view, JsonNode>> members() const;
    // The member of that name when this is an object holding it (the last one when the name is
    // repeated); nothing for anything other than an object.
    std::optional<JsonNode> member(std::string_view name) const;

private:
    friend class JsonTree;
    JsonNode(const detail::JsonNodes* nodes, std::uint32_t index) : nodes_(nodes), index_(index) {}

    const detail::JsonNodes* nodes_;
    std::uint32_t index_;
};

// The result of reading a JSON text. Its nodes lie in one flat table, so neither reading nor
// dropping a deeply nested document recurses.
class JsonTree {
public:
    JsonTree();
    explicit JsonTree(std::unique_ptr<detail::JsonNodes> nodes);
    JsonTree(JsonTree&&) noexcept;
    JsonTree& operator=(JsonTree&&) noexcept;
    ~JsonTree();

    // Nothing for a missing document (a text of spaces, tabs, line feeds and carriage returns
    // only, or an empty one).
    std::optional<JsonNode> root() const;

private:
    std::unique_ptr<detail::JsonNodes> nodes_;
};

// Writes the request bodies and reads the service's answers. Holds no state.
class JsonMapper {
public:
    // One compact JSON object, members in order, absent members left out. Throws JsonWriteError.
    std::string write(const SnapshotRequest& request) const;
    std::string write(const RestoreRequest& request) const;

    // Strict JSON; whatever follows the first complete value is not examined. Throws
    // JsonParseError.
    JsonTree readTree(std::string_view text) const;
};

}  // namespace torvek::api
