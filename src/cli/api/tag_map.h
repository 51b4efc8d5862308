#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvek::api {

// Tag name to tag value, in the order the names were first given. Names compare exactly.
// Equality ignores the order: two maps are equal when they hold the same names with the same
// values.
class TagMap {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    TagMap() = default;
    // Puts each entry in turn.
    TagMap(std::initializer_list<Entry> entries);

    // A name already present keeps its place and takes the new value.
    void put(std::string name, std::string value);
    // The value of a name, or nullptr.
    const std::string* get(std::string_view name) const;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // Sum over the tags of hashCode(name) ^ hashCode(value).
    std::int32_t hashCode() const;
    // "{name=value, name=value}".
    std::string toString() const;

    friend bool operator==(const TagMap& left, const TagMap& right);

private:
    std::vector<Entry> entries_;
};

}  // namespace torvek::api
