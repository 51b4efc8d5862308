#pragma once

#include <cstdint>
#include <string>

#include "base/duration.h"
#include "cli/api/torvek_api_client.h"
#include "cli/cli_dependencies.h"

namespace torvek {

// Follows one execution until the service reports it ended or the time-out passes. The only
// polling loop of the program, and the only place a request is repeated.
class ExecutionWaiter {
public:
    ExecutionWaiter(const api::TorvekApiClient& client, const CliDependencies& deps);

    // Polls at once, then after each pause of `pollInterval`. Returns 0 for "SUCCESS" (the id
    // goes to standard output), 1 for "FAILED", "SKIPPED" or a time-out. A failed poll ends the
    // wait with its failure; an interrupted pause with CliException "interrupted".
    int await(std::int64_t id, base::Duration timeout, base::Duration pollInterval,
              const std::string& link) const;

    // The progress line again, unless the link is blank.
    void printWatchUrlAgain(const std::string& link) const;

private:
    const api::TorvekApiClient& client;
    const CliDependencies& deps;
};

}  // namespace torvek
