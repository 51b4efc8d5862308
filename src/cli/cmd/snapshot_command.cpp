#include "cli/cmd/snapshot_command.h"

#include "cli/api/snapshot_request.h"
#include "cli/api/torvek_api_client.h"
#include "cli/cmd/follow_execution.h"
#include "cli/tags.h"

namespace torvek::cmd {

SnapshotCommand::SnapshotCommand(const CliDependencies& deps, const api::JsonMapper& mapper)
    : deps(deps), mapper(mapper) {}

void SnapshotCommand::declare(cmdline::CommandSpec& spec) {
    this->spec = &spec;
    spec.name("snapshot")
        .description("Take a tagged snapshot, then wait until it finishes")
        .mixinStandardHelpOptions();
    spec.addOption(
        cmdline::requiredOption(cmdline::textOption("--data", "data", data, "Data item name")));
    spec.addOption(
        cmdline::requiredOption(cmdline::textOption("--agent", "agent", agent, "Agent name")));
    spec.addOption(
        cmdline::textOption("--flow", "flow", flow, "Forward flow name when more than one exists"));
    spec.addOption(
        cmdline::textOption("--descript", "descript", descript, "Optional version description"));
    spec.addOption(
        cmdline::listOption("--tag", "tags", tags, "Execution tag as name=value (repeatable)"));
    connection.declare(spec);
    wait.declare(spec);
    spec.runner([this] { return call(); });
}

int SnapshotCommand::call() {
    api::TagMap tagMap = Tags::parse(tags, *spec);
    const std::string baseUrl = connection.resolveUrl(&deps);
    const std::string token = connection.resolveToken(&deps);
    const api::TorvekApiClient client(deps.httpClient(), mapper, baseUrl, token);
    std::optional<api::TagMap> sentTags;
    if (!tagMap.empty()) sentTags = std::move(tagMap);
    const api::SnapshotRequest request(data, agent, flow, std::move(sentTags), descript);
    const std::int64_t id = client.snapshot(request).id;
    return followExecution(deps, client, baseUrl, id, wait, "snapshot");
}

}  // namespace torvek::cmd
