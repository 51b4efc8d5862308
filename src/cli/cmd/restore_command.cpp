/*
 * Turns the restore arguments into one request and follows the execution it starts. declare has to
 * run first, because it ties the options to the fields and stores the spec that call needs for its
 * usage errors. call then checks how the version was chosen, connects, sends the request and
 * passes the returned id to followExecution, whose result it returns. A refusal that asks for a
 * confirmation is reworded on the way.
 */
#include "cli/cmd/restore_command.h"

#include "base/text.h"
#include "cli/api/api_exception.h"
#include "cli/cli_exception.h"
#include "cli/cmd/command_start.h"
#include "cli/cmd/follow_execution.h"

namespace torvek::cmd {

namespace {

// Searched for anywhere in a refusal's body, so the format around it does not matter.
constexpr std::string_view kConfirmationMarker = "restore-confirm-required";

}  // namespace

RestoreCommand::RestoreCommand(const CliDependencies& deps, const api::JsonMapper& mapper)
    : deps(deps), mapper(mapper) {}

void RestoreCommand::declare(cmdline::CommandSpec& spec) {
    // Only the address is kept and call dereferences it, so declare must come before call and the
    // spec must still exist then. The runner below captures this object by address in the same
    // way.
    this->spec = &spec;
    spec.name("restore")
        .description(
            "Restore a tagged snapshot onto a target database, then wait until it finishes")
        .mixinStandardHelpOptions();
    spec.addOption(
        cmdline::requiredOption(cmdline::textOption("--agent", "agent", agent, "Agent name")));
    spec.addOption(cmdline::requiredOption(
        cmdline::textOption("--target-datasource", "targetDatasource", targetDatasource,
                            "Target datasource name on the agent")));
    spec.addOption(cmdline::textOption(
        "--confirm-override", "confirmOverride", confirmOverride,
        "Datasource name. Required the first time this target is overwritten, after its "
        "connection changes, and when confirmation stays on"));
    spec.addOption(cmdline::valueOption("--version-id", "versionId", versionId, "long",
                                        cmdline::parseLong, "Exact version to restore"));
    spec.addOption(cmdline::listOption(
        "--tag", "tags", tags,
        "Tag as name=value used to pick the latest matching version (repeatable)"));
    connection.declare(spec);
    wait.declare(spec);
    spec.runner([this] { return call(); });
}

std::optional<std::string> RestoreCommand::blankToNull(const std::optional<std::string>& text) {
    if (!text || base::isBlank(*text)) return std::nullopt;
    return text;
}

int RestoreCommand::call() {
    std::optional<api::TagMap> sentTags = requestTags(tags, *spec);
    // Either choice is enough, and when both are given both go into the request. Checking here
    // ends a wrong command line before connectToService is reached.
    if (!versionId && !sentTags) {
        throw cmdline::ParameterException(*spec, "--tag is required when --version-id is omitted");
    }
    const ServiceConnection service = connectToService(deps, mapper, connection);
    // sentTags is moved from here, so its contents must not be relied on below this line.
    const api::RestoreRequest request(agent, targetDatasource, std::move(sentTags), versionId,
                                      blankToNull(confirmOverride));
    const std::int64_t id = restore(service.client, request).id;
    return followExecution(deps, service, id, wait, "restore");
}

api::ExecutionRef RestoreCommand::restore(const api::TorvekApiClient& client,
                                          const api::RestoreRequest& request) const {
    try {
        return client.restore(request);
    } catch (const api::ApiException& refusal) {
        // Any refusal without the marker is rethrown unchanged, keeping its own type and message
        // for the exception handler.
        if (refusal.body().find(kConfirmationMarker) == std::string::npos) throw;
        throw CliException(
            "Type the datasource name to confirm this overwrite. Re-run with --confirm-override " +
            targetDatasource.value_or(""));
    }
}

}  // namespace torvek::cmd
