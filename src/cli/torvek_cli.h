#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cli/api/json_mapper.h"
#include "cli/cli_dependencies.h"
#include "cli/cmd/restore_command.h"
#include "cli/cmd/snapshot_command.h"
#include "cmdline/command_line.h"

namespace torvek {

// The torvek program: its top command, the set-up of one run, and the process entry.
class TorvekCli {
public:
    static constexpr std::string_view kName = "torvek";
    static constexpr std::string_view kDescription =
        "Snapshot and restore tagged database versions via the Torvek Integration API";

    // Builds the real services, runs the arguments and ends the process with the exit code.
    [[noreturn]] static void main(const std::vector<std::string>& args);
    // One invocation against the given services; every character goes through deps.out/err.
    static int execute(const CliDependencies& deps, const std::vector<std::string>& args);

    // The top command's version text, read from the embedded "torvek-cli.properties".
    class VersionProvider {
    public:
        std::vector<std::string> getVersion() const;
        static std::string readVersion();
        // The same rules over a given resource text; an absent one is a missing resource.
        static std::string readVersion(std::optional<std::string_view> resource);
    };
};

// Gives the commands the run's bundle and mapper; everything else is made the parser's way.
class CliFactory {
public:
    CliFactory(const CliDependencies& deps, const api::JsonMapper& mapper)
        : deps(deps), mapper(mapper) {}

    template <class T>
    std::unique_ptr<T> create() const {
        if constexpr (std::is_same_v<T, cmd::SnapshotCommand> ||
                      std::is_same_v<T, cmd::RestoreCommand>) {
            return std::make_unique<T>(deps, mapper);
        } else {
            return defaults.create<T>();
        }
    }

private:
    struct DefaultFactory {
        template <class T>
        std::unique_ptr<T> create() const {
            return std::make_unique<T>();
        }
    };

    const CliDependencies& deps;
    const api::JsonMapper& mapper;
    DefaultFactory defaults;
};

// Turns a failure that ended a command into its message on standard error and an exit code.
class ExecutionExceptionHandler {
public:
    explicit ExecutionExceptionHandler(const CliDependencies& deps) : deps(deps) {}
    // Reports the failure's direct cause instead when that is a CliException or an
    // ApiException. `command` is where the failure arose; the report does not depend on it.
    int handleExecutionException(std::exception_ptr failure,
                                 const cmdline::CommandSpec& command) const;

private:
    const CliDependencies& deps;
};

}  // namespace torvek
