#pragma once

// A small declarative command-line parser: a tree of commands, each with its options, help and
// version options, converters, defaults, argument files and usage errors. It knows nothing of
// the program that uses it.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/line_writer.h"

namespace cmdline {

class CommandSpec;

// A usage error: its message, then suggestions or the usage of `command`, on the error writer;
// exit code 2. A running command raises one against its own spec.
class ParameterException : public base::Failure<std::runtime_error> {
public:
    ParameterException(const CommandSpec& command, const std::string& message);
    const CommandSpec& command() const { return *command_; }

private:
    const CommandSpec* command_;
};

// Thrown by a converter that refuses a value. Reported as
// "Invalid value for option '<name>': <message>".
class TypeConversionException : public base::Failure<std::runtime_error> {
public:
    using Failure::Failure;
};

// Thrown by a converter when a number does not fit. Reported as
// "Invalid value for option '<name>': cannot convert '<value>' to <type> (<message>)".
class NumericConversionException : public base::Failure<std::runtime_error> {
public:
    using Failure::Failure;
};

// One option as declared. Build it with the helpers below rather than by hand.
struct OptionSpec {
    enum class Arity { Flag, Single, Repeatable };
    enum class Role { Plain, Help, Version };

    std::vector<std::string>
        names;                // e.g. {"-h", "--help"} or {"--data"}; the last is the long name
    std::string description;  // may hold ${DEFAULT-VALUE}
    std::string paramLabel;   // "<data>"; empty for help and version
    std::string typeName;     // named in a numeric conversion failure, e.g. "Duration"
    Arity arity = Arity::Single;
    Role role = Role::Plain;
    bool required = false;
    bool negatable = false;                   // "--wait" also answers to "--no-wait"
    std::optional<std::string> defaultValue;  // applied through `apply` when the option is absent
    // Converts one value and stores it in the command's member. A flag gets "true" or "false".
    std::function<void(const std::string& value)> apply;
};

// An option with one name, whose value label is the member's name in angle brackets.
OptionSpec namedOption(std::string name, const std::string& member, std::string description);
// A text member: stored exactly as given, also when empty.
OptionSpec textOption(std::string name, std::string member, std::optional<std::string>& target,
                      std::string description);
// A repeatable text member: one element per occurrence, in order, never split.
OptionSpec listOption(std::string name, std::string member, std::vector<std::string>& target,
                      std::string description);
// A boolean flag; when negatable, "--no-<name>" sets false. The default is applied when absent.
// The label never shows in the usage, but a repeated flag is described with it.
OptionSpec flagOption(std::string name, const std::string& member, bool& target,
                      std::string description, bool negatable, std::string defaultValue);
// A single value through a converter.
template <class T, class Convert>
OptionSpec valueOption(std::string name, std::string member, T& target, std::string typeName,
                       Convert convert, std::string description,
                       std::optional<std::string> defaultValue = std::nullopt) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    spec.typeName = std::move(typeName);
    spec.defaultValue = std::move(defaultValue);
    spec.apply = [&target, convert](const std::string& value) { target = convert(value); };
    return spec;
}
// The same option, required.
inline OptionSpec requiredOption(OptionSpec option) {
    option.required = true;
    return option;
}
// A signed 64-bit decimal with an optional sign; anything else is refused with
// "'<value>' is not a long".
std::int64_t parseLong(const std::string& value);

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

    // The usage text, one element per line.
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

// Handles a failure that left a running command (or the version provider): prints what it
// wants and returns the exit code. `command` is the command on which it arose.
using ExecutionExceptionHandler =
    std::function<int(std::exception_ptr failure, const CommandSpec& command)>;

class CommandLine {
public:
    explicit CommandLine(CommandSpec& root);
    // A writer left unset discards every line given to it.
    CommandLine& setOut(base::LineWriter& out);
    CommandLine& setErr(base::LineWriter& err);
    CommandLine& setExecutionExceptionHandler(ExecutionExceptionHandler handler);

    // Expands argument files, matches, answers help and version, reports usage errors (2),
    // runs the chosen command and returns its exit code.
    int execute(const std::vector<std::string>& args);

private:
    int printVersion(const CommandSpec& command, base::LineWriter& out, base::LineWriter& err);
    int handleFailure(std::exception_ptr failure, const CommandSpec& command,
                      base::LineWriter& err);

    CommandSpec& root_;
    base::LineWriter* out_ = nullptr;
    base::LineWriter* err_ = nullptr;
    ExecutionExceptionHandler handler_;
};

// An argument file that opened but could not be read through; execute reports it with exit
// code 1.
class ArgumentFileException : public base::Failure<std::runtime_error> {
public:
    using Failure::Failure;
};

// Argument-file expansion on its own (used by execute): "@file" replaced by the file's
// arguments; quotes, "#" comments, nested files once, "@@" escape, unreadable file kept.
// Throws ArgumentFileException for a file that opens but fails while being read.
std::vector<std::string> expandArgumentFiles(const std::vector<std::string>& args);

}  // namespace cmdline
