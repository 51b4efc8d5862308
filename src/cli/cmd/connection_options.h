#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_dependencies.h"
#include "cmdline/command_line.h"

namespace torvek::cmd {

// "--url" and "--token", shared by both commands, and how they combine with the environment
// and the built-in service address. A blank value counts as not given.
class ConnectionOptions {
public:
    static constexpr std::string_view kUrlVariable = "TORVEK_URL";
    static constexpr std::string_view kTokenVariable = "TORVEK_TOKEN";
    static const std::string_view kDefaultUrl;

    std::optional<std::string> url;
    std::optional<std::string> token;

    void declare(cmdline::CommandSpec& spec);

    // "--url", else TORVEK_URL (each trimmed and stripped of trailing "/"), else the built-in
    // address unchanged. Never fails.
    std::string resolveUrl(const CliDependencies* deps) const;
    // "--token", else TORVEK_TOKEN, trimmed; else CliException.
    std::string resolveToken(const CliDependencies* deps) const;

    static std::optional<std::string> env(const CliDependencies* deps, std::string_view name);
    // Trims once, then drops every trailing "/".
    static std::string stripSlash(std::string_view text);
};

}  // namespace torvek::cmd
