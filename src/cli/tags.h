#pragma once

#include <string>
#include <vector>

#include "cli/api/tag_map.h"
#include "cmdline/command_line.h"

namespace torvek {

// Turns "--tag" values ("name=value") into the ordered Tag map.
class Tags {
public:
    Tags() = delete;
    // The name is the part before the first "=", trimmed and never empty; the value is the rest,
    // unchanged. A repeated name keeps its first position and takes the last value. The first
    // malformed value ends the parse with a usage error against `spec`.
    static api::TagMap parse(const std::vector<std::string>& values,
                             const cmdline::CommandSpec& spec);
};

}  // namespace torvek
