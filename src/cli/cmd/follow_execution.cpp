#include "cli/cmd/follow_execution.h"

#include <string>

#include "cli/execution_links.h"
#include "cli/wait/execution_waiter.h"

namespace torvek::cmd {

int followExecution(const CliDependencies& deps, const api::TorvekApiClient& client,
                    std::string_view baseUrl, std::int64_t id, const WaitOptions& wait,
                    std::string_view kind) {
    const std::string link = ExecutionLinks::watchUrl(baseUrl, id);
    ExecutionLinks::printWatchProgress(deps, baseUrl, id);
    if (!wait.wait) {
        required(deps.out(), "out").println(std::to_string(id));
        return 0;
    }
    required(deps.err(), "err")
        .println("waiting for " + std::string(kind) + " execution " + std::to_string(id));
    return ExecutionWaiter(client, deps).await(id, wait.timeout, wait.pollInterval, link);
}

}  // namespace torvek::cmd
