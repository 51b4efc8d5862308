#pragma once

// A command as declared: its name, description, options, subcommands and run operation.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/option_spec.h"

namespace cmdline {

class CommandSpec;

// A command object: it declares its name, description and options on its spec, binding them
// to its own members, and, when it can run, sets the spec's runner.
class Command {
public:
    virtual ~Command() = default;
    virtual void declare(CommandSpec& spec) = 0;
};

class CommandSpec {
public:
    CommandSpec() = default;
    CommandSpec(const CommandSpec&) = delete;
    CommandSpec& operator=(const CommandSpec&) = delete;

    CommandSpec& name(std::string name);
    CommandSpec& description(std::string description);
    // "-h, --help" ("Show this help message and exit.") and "-V, --version" ("Print version
    // information and exit.").
    CommandSpec& mixinStandardHelpOptions();
    // Asked only when a version request is answered; a command without a provider answers with
    // the nearest ancestor's.
    CommandSpec& versionProvider(std::function<std::vector<std::string>()> provider);
    CommandSpec& addOption(OptionSpec option);
    // Takes the command, lets it declare itself on a new child spec, and keeps both.
    CommandSpec& addSubcommand(std::unique_ptr<Command> command);
    // The run operation; a command without one (the top command) cannot be chosen to run.
    CommandSpec& runner(std::function<int()> run);

    const std::string& name() const { return name_; }
    std::string qualifiedName() const;  // "torvek snapshot"
    const std::string& description() const { return description_; }
    const CommandSpec* parent() const { return parent_; }
    const std::vector<OptionSpec>& options() const { return options_; }
    const std::vector<std::unique_ptr<CommandSpec>>& subcommands() const { return subcommands_; }
    const std::function<int()>& runner() const { return runner_; }
    const std::function<std::vector<std::string>()>& versionProvider() const { return version_; }

    // The usage text, one element per line (usage.cpp).
    std::vector<std::string> usage() const;

private:
    std::string name_;
    std::string description_;
    std::vector<OptionSpec> options_;
    std::vector<std::unique_ptr<CommandSpec>> subcommands_;
    std::vector<std::unique_ptr<Command>> commands_;
    std::function<int()> runner_;
    std::function<std::vector<std::string>()> version_;
    const CommandSpec* parent_ = nullptr;
};

}  // namespace cmdline
