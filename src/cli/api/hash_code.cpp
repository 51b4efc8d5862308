/*
 * Hashes text and 64-bit integers in unsigned arithmetic, where overflow wraps, and turns the
 * result signed only at the end.
 */
#include "cli/api/hash_code.h"

#include "base/text.h"

namespace torvek::api {

std::int32_t hashCode(std::string_view text) {
    std::uint32_t hash = 0;
    auto add = [&hash](std::uint32_t unit) { hash = hash * 31u + unit; };
    for (char32_t codePoint : base::decodeUtf8(text)) {
        if (codePoint >= 0x10000) {
            // U+1F600 leaves offset 0xF600, which adds 0xD83D and then 0xDE00.
            const std::uint32_t offset = static_cast<std::uint32_t>(codePoint) - 0x10000u;
            add(0xD800u + (offset >> 10));
            add(0xDC00u + (offset & 0x3FFu));
        } else {
            add(static_cast<std::uint32_t>(codePoint));
        }
    }
    return static_cast<std::int32_t>(hash);
}

std::int32_t hashCode(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    // The cast keeps the low half: -1 gives 0, just as 0 does.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
}

}  // namespace torvek::api
