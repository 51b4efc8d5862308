/*
 * Builds the progress address of an execution and prints it on the error writer, which leaves
 * standard output to the execution id.
 */
#include "cli/execution_links.h"

#include "cli/base_address.h"

namespace torvek {

std::string ExecutionLinks::watchUrl(std::string_view baseUrl, std::int64_t id) {
    // A base of "base//" and id 7 give "base/app/flows/execution/7", without a doubled slash.
    return stripSlash(baseUrl) + "/app/flows/execution/" + std::to_string(id);
}

void ExecutionLinks::printWatchProgress(const CliDependencies& deps, std::string_view baseUrl,
                                        std::int64_t id) {
    printWatchLink(deps, watchUrl(baseUrl, id));
}

void ExecutionLinks::printWatchLink(const CliDependencies& deps, std::string_view link) {
    required(deps.err(), "err").println("you can watch progress at " + std::string(link));
}

}  // namespace torvek
