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
    // "you can watch progress at " and the link, one line on standard error.
    static void printWatchProgress(const CliDependencies& deps, std::string_view baseUrl,
                                   std::int64_t id);
};

}  // namespace torvek
