#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/api/json_mapper.h"
#include "cli/api/tag_map.h"
#include "cli/api/torvek_api_client.h"
#include "cli/cli_dependencies.h"
#include "cli/cmd/connection_options.h"
#include "cmdline/command_line.h"

namespace torvek::cmd {

// What both commands do before their request, in this order: parse the tags (a malformed one is
// a usage error before any variable is read), resolve the address and then the token, and build
// the one client that makes the POST and every poll.

// The "--tag" values as a request carries them: absent when none was given.
std::optional<api::TagMap> requestTags(const std::vector<std::string>& values,
                                       const cmdline::CommandSpec& spec);

// The service one run talks to.
struct ServiceConnection {
    std::string baseUrl;
    api::TorvekApiClient client;
};

ServiceConnection connectToService(const CliDependencies& deps, const api::JsonMapper& mapper,
                                   const ConnectionOptions& connection);

}  // namespace torvek::cmd
