#pragma once

#include <cstdint>
#include <string>

namespace cmdline {

// A signed 64-bit decimal with an optional sign; anything else is refused with
// "'<value>' is not a long".
std::int64_t parseLong(const std::string& value);

}  // namespace cmdline
