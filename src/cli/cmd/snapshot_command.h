#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/api/json_mapper.h"
#include "cli/cli_dependencies.h"
#include "cli/cmd/connection_options.h"
#include "cli/cmd/wait_options.h"
#include "cmdline/command_line.h"

namespace torvek::cmd {

// "snapshot": posts one snapshot request, prints the progress link, and unless told not to,
// waits for the execution to end.
class SnapshotCommand : public cmdline::Command {
public:
    SnapshotCommand(const CliDependencies& deps, const api::JsonMapper& mapper);

    void declare(cmdline::CommandSpec& spec) override;
    int call();

private:
    const CliDependencies& deps;
    const api::JsonMapper& mapper;
    const cmdline::CommandSpec* spec = nullptr;
    ConnectionOptions connection;
    WaitOptions wait;
    std::optional<std::string> data;
    std::optional<std::string> agent;
    std::optional<std::string> flow;
    std::optional<std::string> descript;
    std::vector<std::string> tags;
};

}  // namespace torvek::cmd
