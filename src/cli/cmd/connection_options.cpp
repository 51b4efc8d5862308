/*
 * Declares the two connection options and resolves each in turn from the option, then the
 * environment. Blank text counts as not given at both stages. After that the address falls back to
 * a built-in default, whereas a missing token ends in an exception.
 */
#include "cli/cmd/connection_options.h"

#include "base/text.h"
#include "cli/base_address.h"
#include "cli/cli_exception.h"

namespace torvek::cmd {

const std::string_view ConnectionOptions::kDefaultUrl = TORVEK_DEFAULT_URL;

namespace {

const std::optional<std::string>& present(const std::optional<std::string>& value) {
    // Static, because the function returns a reference that must outlive the call. Otherwise the
    // result refers to the argument, which the caller has to keep alive.
    static const std::optional<std::string> absent;
    return value && !base::isBlank(*value) ? value : absent;
}

}  // namespace

void ConnectionOptions::declare(cmdline::CommandSpec& spec) {
    spec.addOption(cmdline::textOption(
        "--url", "url", url,
        "Torvek API base URL (env TORVEK_URL, default " + std::string(kDefaultUrl) + ")"));
    spec.addOption(
        cmdline::textOption("--token", "token", token, "Company API token (env TORVEK_TOKEN)"));
}

std::optional<std::string> ConnectionOptions::env(const CliDependencies* deps,
                                                  std::string_view name) {
    // No bundle, no environment and no such variable all look the same to the caller.
    if (!deps || !deps->env()) return std::nullopt;
    auto found = deps->env()->find(name);
    if (found == deps->env()->end()) return std::nullopt;
    return found->second;
}

std::string ConnectionOptions::stripSlash(std::string_view text) {
    // The qualifier selects the free function; without it the call would find this member and
    // recurse endlessly.
    return torvek::stripSlash(text);
}

std::string ConnectionOptions::resolveUrl(const CliDependencies* deps) const {
    // A blank "--url" does not override anything: with "  " given, the variable is still
    // consulted.
    if (present(url)) return stripSlash(*url);
    if (auto fromEnv = env(deps, kUrlVariable); present(fromEnv)) return stripSlash(*fromEnv);
    return std::string(kDefaultUrl);
}

std::string ConnectionOptions::resolveToken(const CliDependencies* deps) const {
    if (present(token)) return std::string(base::trim(*token));
    if (auto fromEnv = env(deps, kTokenVariable); present(fromEnv)) {
        return std::string(base::trim(*fromEnv));
    }
    throw CliException("TORVEK_TOKEN is required (set the env var or pass --token)");
}

}  // namespace torvek::cmd
