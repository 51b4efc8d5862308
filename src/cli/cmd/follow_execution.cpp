#include "cli/cmd/follow_execution.h"

#include <string>

#include "cli/execution_links.h"
#include "cli/wait/execution_waiter.h"

namespace torvek::cmd {

int followExecution(const CliDependencies& deps, const ServiceConnection& service, std::int64_t id,
                    const WaitOptions& wait, std::string_view kind) {
    // Built once: the waiter prints the very same text again when the execution ends badly.
    const std::string link = ExecutionLinks::watchUrl(service.baseUrl, id);
    ExecutionLinks::printWatchLink(deps, link);
    if (!wait.wait) {
        required(deps.out(), "out").println(std::to_string(id));
        return 0;
    }
    required(deps.err(), "err")
        .println("waiting for " + std::string(kind) + " execution " + std::to_string(id));
    return ExecutionWaiter(service.client, deps).await(id, wait.timeout, wait.pollInterval, link);
}

}  // namespace torvek::cmd
