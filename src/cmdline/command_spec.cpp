/*
 * Builds the command tree through chained setters: name, description, version provider and runner
 * are replaced by a later call, while options and subcommands are appended. A parent owns its
 * child specs and a child keeps a plain pointer back, so a spec must outlive its children's use of
 * it. The order of options matters too, because the matcher refers to an option by its position.
 */
#include "cmdline/command_spec.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cmdline {
namespace {

// Help or version: a flag that is answered rather than stored, with no value label.
OptionSpec standardFlag(std::string shortName, std::string longName, std::string description,
                        OptionSpec::Role role) {
    OptionSpec option;
    option.names = {std::move(shortName), std::move(longName)};
    option.description = std::move(description);
    option.arity = OptionSpec::Arity::Flag;
    option.role = role;
    return option;
}

}  // namespace

CommandSpec& CommandSpec::name(std::string name) {
    name_ = std::move(name);
    return *this;
}

CommandSpec& CommandSpec::description(std::string description) {
    description_ = std::move(description);
    return *this;
}

CommandSpec& CommandSpec::mixinStandardHelpOptions() {
    options_.push_back(
        standardFlag("-h", "--help", "Show this help message and exit.", OptionSpec::Role::Help));
    options_.push_back(standardFlag("-V", "--version", "Print version information and exit.",
                                    OptionSpec::Role::Version));
    return *this;
}

CommandSpec& CommandSpec::versionProvider(std::function<std::vector<std::string>()> provider) {
    version_ = std::move(provider);
    return *this;
}

CommandSpec& CommandSpec::addOption(OptionSpec option) {
    options_.push_back(std::move(option));
    return *this;
}

CommandSpec& CommandSpec::addSubcommand(std::unique_ptr<Command> command) {
    auto child = std::make_unique<CommandSpec>();
    // The parent is linked before declare runs, so the command can already use parent() and
    // qualifiedName() there. Both lists grow only afterwards: a declare that throws leaves this
    // spec unchanged.
    child->parent_ = this;
    command->declare(*child);
    subcommands_.push_back(std::move(child));
    commands_.push_back(std::move(command));
    return *this;
}

CommandSpec& CommandSpec::runner(std::function<int()> run) {
    runner_ = std::move(run);
    return *this;
}

std::string CommandSpec::qualifiedName() const {
    std::string result = name_;
    // Prepends each ancestor up to the root: for "c" under "b" under "a" the result grows from "c"
    // to "b c" to "a b c".
    for (const CommandSpec* up = parent_; up != nullptr; up = up->parent_) {
        result = up->name_ + " " + result;
    }
    return result;
}

}  // namespace cmdline
