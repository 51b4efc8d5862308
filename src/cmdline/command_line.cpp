#include "cmdline/command_line.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "cmdline/apply_values.h"
#include "cmdline/matcher.h"
#include "cmdline/unmatched_error.h"
#include "cmdline/usage_error.h"

namespace cmdline {
namespace {

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return base::messageOf(e);
    } catch (...) {
        return "unknown failure";
    }
}

// The malformed argument that comes first: an unmatched one or one malformed in itself.
std::optional<UsageError> malformed(const Matcher& matcher) {
    const auto& unmatched = matcher.unmatched;
    const auto& shape = matcher.firstShapeError;
    if (!unmatched.empty() && (!shape || unmatched.front().index < shape->index)) {
        return unmatchedError(unmatched);
    }
    if (shape) return shape->error;
    return std::nullopt;
}

}  // namespace

CommandLine::CommandLine(CommandSpec& root) : root_(root) {}

CommandLine& CommandLine::setOut(base::LineWriter& out) {
    out_ = &out;
    return *this;
}

CommandLine& CommandLine::setErr(base::LineWriter& err) {
    err_ = &err;
    return *this;
}

CommandLine& CommandLine::setExecutionExceptionHandler(ExecutionExceptionHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

// The order of judgement: a malformed command line (unknown option, unmatched argument, option
// without its value, single option given twice) is reported even when help is asked, since the
// user's intent is unclear; help and version then win over everything about values (missing
// required options, values that do not convert), which are looked at only when a command is
// about to run.
int CommandLine::execute(const std::vector<std::string>& args) {
    NullWriter discard;
    base::LineWriter& out = out_ != nullptr ? *out_ : discard;
    base::LineWriter& err = err_ != nullptr ? *err_ : discard;

    std::vector<std::string> expanded;
    try {
        expanded = expandArgumentFiles(args);
    } catch (const ArgumentFileException& e) {
        err.println(e.message());
        return 1;
    }

    Matcher matcher(root_);
    matcher.match(expanded);
    if (auto error = malformed(matcher)) {
        report(err, *error);
        return 2;
    }
    for (const Level& level : matcher.chain) {
        if (level.help) {
            for (const auto& line : level.spec->usage()) out.println(line);
            return 0;
        }
        if (level.version) return printVersion(*level.spec, out, err);
    }
    if (auto error = applyValues(matcher.chain)) {
        report(err, *error);
        return 2;
    }
    return run(*matcher.chain.back().spec, err);
}

int CommandLine::run(const CommandSpec& chosen, base::LineWriter& err) {
    if (!chosen.runner()) {
        report(err, UsageError{&chosen, "Missing required subcommand", {}});
        return 2;
    }
    try {
        return chosen.runner()();
    } catch (const ParameterException& e) {
        report(err, UsageError{&e.command(), e.message(), {}});
        return 2;
    } catch (...) {
        return handleFailure(std::current_exception(), chosen, err);
    }
}

int CommandLine::printVersion(const CommandSpec& command, base::LineWriter& out,
                              base::LineWriter& err) {
    const CommandSpec* owner = &command;
    while (owner != nullptr && !owner->versionProvider()) owner = owner->parent();
    if (owner == nullptr) return 0;
    std::vector<std::string> lines;
    try {
        lines = owner->versionProvider()();
    } catch (...) {
        return handleFailure(std::current_exception(), command, err);
    }
    for (const auto& line : lines) out.println(line);
    return 0;
}

int CommandLine::handleFailure(std::exception_ptr failure, const CommandSpec& command,
                               base::LineWriter& err) {
    if (!handler_) {
        err.println(describeFailure(failure));
        return 1;
    }
    try {
        return handler_(failure, command);
    } catch (...) {
        err.println("failed to handle an error: " + describeFailure(std::current_exception()));
        return 1;
    }
}

}  // namespace cmdline
