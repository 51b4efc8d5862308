#pragma once

#include <cstdint>
#include <string_view>

#include "cli/cli_dependencies.h"
#include "cli/cmd/command_start.h"
#include "cli/cmd/wait_options.h"

namespace torvek::cmd {

// What both commands do once the service has accepted their request: the progress line, then
// either the id at once ("--no-wait") or the waiting line and the wait through the same client.
// `kind` is "snapshot" or "restore".
int followExecution(const CliDependencies& deps, const ServiceConnection& service, std::int64_t id,
                    const WaitOptions& wait, std::string_view kind);

}  // namespace torvek::cmd
