/*
 * Keeps tags in a plain vector searched from the front, so insertion order survives and each
 * lookup is linear. put is the one way in, and its search keeps names unique, which equality
 * relies on. Hash and equality both ignore order, while the text shows it.
 */
#include "cli/api/tag_map.h"

#include "cli/api/hash_code.h"

namespace torvek::api {

TagMap::TagMap(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) put(entry.first, entry.second);
}

void TagMap::put(std::string name, std::string value) {
    for (Entry& entry : entries_) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(name), std::move(value));
}

// The pointer leads into the vector, so a later put may leave it dangling.
const std::string* TagMap::get(std::string_view name) const {
    for (const Entry& entry : entries_) {
        if (entry.first == name) return &entry.second;
    }
    return nullptr;
}

std::int32_t TagMap::hashCode() const {
    // Unsigned, so that overflow wraps; a sum gives the same result in whatever order the tags
    // stand.
    std::uint32_t sum = 0;
    for (const auto& [name, value] : entries_) {
        sum += static_cast<std::uint32_t>(api::hashCode(name) ^ api::hashCode(value));
    }
    return static_cast<std::int32_t>(sum);
}

std::string TagMap::toString() const {
    std::string text = "{";
    for (const auto& [name, value] : entries_) {
        // A size of 1 means only the brace is there; even an empty name and value add "=".
        if (text.size() > 1) text += ", ";
        text += name;
        text += '=';
        text += value;
    }
    text += '}';
    return text;
}

bool operator==(const TagMap& left, const TagMap& right) {
    if (left.size() != right.size()) return false;
    // Names are unique within a map, so one direction suffices once the sizes agree.
    for (const auto& [name, value] : left) {
        const std::string* other = right.get(name);
        if (other == nullptr || *other != value) return false;
    }
    return true;
}

}  // namespace torvek::api
