#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/cli_dependencies.h"

namespace torvek {

// The address of the service's page for one execution.
class ExecutionLinks {
public:
    ExecutionLinks() = delete;
    // The base address trimmed once and stripped of every trailing "/", then
    // "/app/flows/execution/" and the id.
    static std::string watchUrl(std::string_view baseUrl, std::int64_t id);
    // "you can watch progress at " and the link that watchUrl builds, one line on standard
    // error.
    static void printWatchProgress(const CliDependencies& deps, std::string_view baseUrl,
                                   std::int64_t id);
    // The same line for a link already built, as it is.
    static void printWatchLink(const CliDependencies& deps, std::string_view link);
};

}  // namespace torvek
