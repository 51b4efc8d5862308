/*
 * Turns parsed options into what a request needs: optional tags and a client bound to an address
 * and token. The client keeps a pointer to the mapper, so the mapper must outlive the returned
 * connection.
 */
#include "cli/cmd/command_start.h"

#include <utility>

#include "cli/tags.h"

namespace torvek::cmd {

std::optional<api::TagMap> requestTags(const std::vector<std::string>& values,
                                       const cmdline::CommandSpec& spec) {
    api::TagMap tags = Tags::parse(values, spec);
    if (tags.empty()) return std::nullopt;
    return tags;
}

ServiceConnection connectToService(const CliDependencies& deps, const api::JsonMapper& mapper,
                                   const ConnectionOptions& connection) {
    std::string baseUrl = connection.resolveUrl(&deps);
    std::string token = connection.resolveToken(&deps);
    // The address is copied because the result carries it too; the token moves on into the client.
    api::TorvekApiClient client(deps.httpClient(), mapper, baseUrl, std::move(token));
    return ServiceConnection{std::move(baseUrl), std::move(client)};
}

}  // namespace torvek::cmd
