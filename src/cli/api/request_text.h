/*
 * Chained add calls append to one string: each overload turns its optional into text, and one
 * shared helper writes it after the name. Values are neither quoted nor escaped, so the result is
 * for reading, not for parsing back. finish must come last, because it gives the string away.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/api/tag_map.h"

namespace torvek::api::detail {

// Builds "Type[name=value, name=value]" for the request values; an absent member shows as
// "null".
class RecordText {
public:
    explicit RecordText(std::string_view type) : text_(type) { text_ += '['; }

    RecordText& add(std::string_view name, const std::optional<std::string>& value) {
        return addText(name, value ? std::string_view(*value) : std::string_view("null"));
    }
    RecordText& add(std::string_view name, const std::optional<TagMap>& value) {
        // The temporary string lives until addText has copied its characters.
        return addText(name, value ? value->toString() : std::string("null"));
    }
    RecordText& add(std::string_view name, const std::optional<std::int64_t>& value) {
        return addText(name, value ? std::to_string(*value) : std::string("null"));
    }

    std::string finish() {
        text_ += ']';
        return std::move(text_);
    }

private:
    RecordText& addText(std::string_view name, std::string_view text) {
        // The text's length cannot decide this, as it already holds the type and bracket.
        if (!first_) text_ += ", ";
        first_ = false;
        text_ += name;
        text_ += '=';
        text_ += text;
        return *this;
    }

    std::string text_;
    bool first_ = true;
};

}  // namespace torvek::api::detail
