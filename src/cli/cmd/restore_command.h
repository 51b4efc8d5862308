#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/api/execution_ref.h"
#include "cli/api/json_mapper.h"
#include "cli/api/restore_request.h"
#include "cli/api/torvek_api_client.h"
#include "cli/cli_dependencies.h"
#include "cli/cmd/connection_options.h"
#include "cli/cmd/wait_options.h"
#include "cmdline/command_line.h"

namespace torvek::cmd {

// "restore": posts one restore request for a version chosen by id, tags or both, turns the
// service's demand for an overwrite confirmation into a message the user can act on, prints the
// progress link, and unless told not to, waits for the execution to end.
class RestoreCommand : public cmdline::Command {
public:
    RestoreCommand(const CliDependencies& deps, const api::JsonMapper& mapper);

    void declare(cmdline::CommandSpec& spec) override;
    int call();

    // Absent for an absent or blank text, otherwise the text unchanged.
    static std::optional<std::string> blankToNull(const std::optional<std::string>& text);

private:
    api::ExecutionRef restore(const api::TorvekApiClient& client,
                              const api::RestoreRequest& request) const;

    const CliDependencies& deps;
    const api::JsonMapper& mapper;
    const cmdline::CommandSpec* spec = nullptr;
    ConnectionOptions connection;
    WaitOptions wait;
    std::optional<std::string> agent;
    std::optional<std::string> targetDatasource;
    std::optional<std::string> confirmOverride;
    std::optional<std::int64_t> versionId;
    std::vector<std::string> tags;
};

}  // namespace torvek::cmd
