/*
 * Turns the snapshot arguments into one request and follows the execution it starts. declare ties
 * the options to the fields and registers call as the runner, so it has to come first. call parses
 * the tags, connects, posts the request and lets followExecution decide between printing the id
 * and waiting, returning its result.
 */
#include "cli/cmd/snapshot_command.h"

#include "cli/api/snapshot_request.h"
#include "cli/cmd/command_start.h"
#include "cli/cmd/follow_execution.h"

namespace torvek::cmd {

SnapshotCommand::SnapshotCommand(const CliDependencies& deps, const api::JsonMapper& mapper)
    : deps(deps), mapper(mapper) {}

void SnapshotCommand::declare(cmdline::CommandSpec& spec) {
    // call dereferences this pointer, so the spec must outlive the run.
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
    // Parsed before connecting, so a malformed tag is reported before any request is sent. Unlike
    // restore, a run without tags is accepted here.
    std::optional<api::TagMap> sentTags = requestTags(tags, *spec);
    const ServiceConnection service = connectToService(deps, mapper, connection);
    const api::SnapshotRequest request(data, agent, flow, std::move(sentTags), descript);
    const std::int64_t id = service.client.snapshot(request).id;
    return followExecution(deps, service, id, wait, "snapshot");
}

}  // namespace torvek::cmd
