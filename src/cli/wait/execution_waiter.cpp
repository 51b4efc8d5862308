/*
 * Polls an execution's status until it ends or the deadline passes. Each round asks the client
 * first, handles the final states, then checks the clock and only then sleeps. Success puts the
 * bare id on the output writer, while the other outcomes are described on the error writer with
 * the progress link repeated.
 */
#include "cli/wait/execution_waiter.h"

#include "base/text.h"
#include "cli/cli_exception.h"
#include "cli/execution_links.h"
#include "platform/interruption.h"

namespace torvek {

ExecutionWaiter::ExecutionWaiter(const api::TorvekApiClient& client, const CliDependencies& deps)
    : client(client), deps(deps) {}

int ExecutionWaiter::await(std::int64_t id, base::Duration timeout, base::Duration pollInterval,
                           const std::string& link) const {
    const platform::Clock& clock = required(deps.clock(), "clock");
    // Fixed before the first poll, so the time spent in requests counts towards the time-out.
    const base::Instant deadline = clock.instant().plus(timeout);
    const std::string idText = std::to_string(id);
    for (;;) {
        // An absent status becomes empty text, which matches no final state: polling goes on, and
        // a time-out message shows it as "unknown".
        std::string status = client.getExecution(id).status.value_or("");
        if (status == "SUCCESS") {
            required(deps.out(), "out").println(idText);
            return 0;
        }
        if (status == "FAILED" || status == "SKIPPED") {
            required(deps.err(), "err").println("execution " + idText + " " + status);
            printWatchUrlAgain(link);
            return 1;
        }
        // Checked after the poll, so even a zero time-out asks once. With a 5 s time-out, a 2 s
        // pause and instant answers, polls fall at 0, 2, 4 and 6 s, and the last one may still
        // report success.
        if (!(clock.instant() < deadline)) {
            required(deps.err(), "err")
                .println("timed out waiting for execution " + idText +
                         " (last status: " + (status.empty() ? "unknown" : status) + ")");
            printWatchUrlAgain(link);
            return 1;
        }
        try {
            required(deps.sleeper(), "sleeper").sleep(pollInterval);
        } catch (const platform::Interrupted&) {
            // The sleeper cleared the flag when it gave up; keep it visible to whoever comes next.
            platform::setInterrupted();
            throw CliException("interrupted");
        }
    }
}

void ExecutionWaiter::printWatchUrlAgain(const std::string& link) const {
    if (base::isBlank(link)) return;
    ExecutionLinks::printWatchLink(deps, link);
}

}  // namespace torvek
