#pragma once

// A small declarative command-line parser: a tree of commands, each with its options, help and
// version options, converters, defaults, argument files and usage errors. It knows nothing of
// the program that uses it. This header brings in all a caller needs.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "base/line_writer.h"
#include "cmdline/argument_files.h"
#include "cmdline/command_spec.h"
#include "cmdline/errors.h"
#include "cmdline/null_writer.h"
#include "cmdline/option_spec.h"
#include "cmdline/parse_long.h"

namespace cmdline {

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
    int run(const CommandSpec& chosen, base::LineWriter& err);
    int printVersion(const CommandSpec& command, base::LineWriter& out, base::LineWriter& err);
    int handleFailure(std::exception_ptr failure, const CommandSpec& command,
                      base::LineWriter& err);

    CommandSpec& root_;
    base::LineWriter* out_ = nullptr;
    base::LineWriter* err_ = nullptr;
    ExecutionExceptionHandler handler_;
};

}  // namespace cmdline
