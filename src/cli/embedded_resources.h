#pragma once

#include <string_view>

namespace torvek::resources {

// resources/torvek-cli.properties, embedded at build time byte for byte.
extern const std::string_view kVersionProperties;

}  // namespace torvek::resources
