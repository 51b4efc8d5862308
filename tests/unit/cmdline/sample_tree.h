/*
 * Builds a two-command tree on the cmdline parser and lets a test read back what a command line
 * put into it. SampleTool owns the root spec and adds the commands, whose declare methods bind
 * options to members and install a runner. SampleTool::run executes arguments against that tree,
 * and the chosen runner prints the bound members as one line on the collected output. The commands
 * refer to the writer and hook inside SampleTool, so they must not outlive it.
 */
#pragma once

// A made-up tool "torvek" with "snapshot" and "restore", shaped like a real client, for the
// parser tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_writer.h"
#include "cmdline/command_line.h"
#include "fixtures.h"

namespace testsupport {

// Seconds from "<digits>s" or "<digits>m".
inline std::int64_t toSeconds(const std::string& value) {
    // Checked first because back() and remove_suffix need at least one character.
    if (value.empty()) throw cmdline::TypeConversionException("duration is required");
    std::string_view digits(value);
    char unit = digits.back();
    digits.remove_suffix(1);
    // A lone "s" leaves no digits and is refused, as are "-5s", "1.5m" and a bare "30", whose last
    // digit is taken for the unit.
    if ((unit != 's' && unit != 'm') || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        throw cmdline::TypeConversionException("invalid duration '" + value + "'");
    }
    std::int64_t count = 0;
    for (char c : digits) {
        // Tests before multiplying, since signed overflow is undefined. 9223372036854775807 still
        // passes: before its last digit count is 922337203685477580, exactly the limit for a 7. A
        // final 8 lowers the limit by one and throws.
        if (count > (INT64_MAX - (c - '0')) / 10)
            throw cmdline::NumericConversionException("overflow");
        count = count * 10 + (c - '0');
    }
    if (unit == 'm') {
        // Minutes need their own check: 153722867280912930 is the largest count that still fits
        // after multiplying by 60.
        if (count > INT64_MAX / 60) throw cmdline::NumericConversionException("overflow");
        count *= 60;
    }
    return count;
}

// Wait options that both commands share, with times in seconds. The initial values match the
// default texts in declare (30m is 1800, 2s is 2), so change them together.
struct WaitSettings {
    bool wait = true;
    std::int64_t timeout = 1800;
    std::int64_t pollInterval = 2;

    void declare(cmdline::CommandSpec& spec) {
        spec.addOption(cmdline::flagOption(
            "--wait", "wait", wait,
            "Poll until the execution finishes (default). Use --no-wait to print the id and exit.",
            true, "true"));
        spec.addOption(cmdline::valueOption("--timeout", "timeout", timeout, "Duration", toSeconds,
                                            "How long to wait for a terminal status (default: "
                                            "${DEFAULT-VALUE})",
                                            "30m"));
        spec.addOption(cmdline::valueOption("--poll-interval", "pollInterval", pollInterval,
                                            "Duration", toSeconds,
                                            "Delay between execution polls (default: "
                                            "${DEFAULT-VALUE})",
                                            "2s"));
    }
    std::string show() const {
        return "wait=" + std::string(wait ? "true" : "false") +
               " timeout=" + std::to_string(timeout) + " poll=" + std::to_string(pollInterval);
    }
};

// Quotes keep an empty text, shown as '', apart from an option that was not given, shown as -.
inline std::string show(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "-";
}

inline std::string show(const std::vector<std::string>& list) {
    std::string result = "[";
    // While only the bracket is there the size is 1, so the first item gets no bar: a=1 and b=2
    // become [a=1|b=2].
    for (const auto& item : list) result += (result.size() > 1 ? "|" : "") + item;
    return result + "]";
}

struct Connection {
    std::optional<std::string> url;
    std::optional<std::string> token;

    void declare(cmdline::CommandSpec& spec) {
        spec.addOption(cmdline::textOption(
            "--url", "url", url,
            "Torvek API base URL (env TORVEK_URL, default https://api.torvek.example)"));
        spec.addOption(
            cmdline::textOption("--token", "token", token, "Company API token (env TORVEK_TOKEN)"));
    }
};

// A run prints what it was given on `out`, so a test sees the filled members.
class SnapshotCommand : public cmdline::Command {
public:
    // Keeps the hook by reference, so a test may assign SampleTool::snapshotHook after the tree is
    // built and the next run uses it.
    SnapshotCommand(base::LineWriter& out, std::function<int(cmdline::CommandSpec&)>& hook)
        : out_(out), hook_(hook) {}

    void declare(cmdline::CommandSpec& spec) override {
        spec.name("snapshot")
            .description("Take a tagged snapshot, then wait until it finishes")
            .mixinStandardHelpOptions();
        // Built as a local so that required can be set before the option is moved into the spec.
        cmdline::OptionSpec data = cmdline::textOption("--data", "data", data_, "Data item name");
        data.required = true;
        cmdline::OptionSpec agent = cmdline::textOption("--agent", "agent", agent_, "Agent name");
        agent.required = true;
        spec.addOption(std::move(data)).addOption(std::move(agent));
        spec.addOption(cmdline::textOption("--flow", "flow", flow_,
                                           "Forward flow name when more than one exists"));
        spec.addOption(cmdline::textOption("--descript", "descript", descript_,
                                           "Optional version description"));
        spec.addOption(cmdline::listOption("--tag", "tags", tags_,
                                           "Execution tag as name=value (repeatable)"));
        connection_.declare(spec);
        wait_.declare(spec);
        // Holds this and a reference to the spec, so both must outlive the runner.
        spec.runner([this, &spec] {
            out_.println("snapshot data=" + show(data_) + " agent=" + show(agent_) +
                         " flow=" + show(flow_) + " descript=" + show(descript_) +
                         " tags=" + show(tags_) + " url=" + show(connection_.url) +
                         " token=" + show(connection_.token) + " " + wait_.show());
            // The hook's result becomes the runner's result; with an empty hook the run returns 0.
            return hook_ ? hook_(spec) : 0;
        });
    }

private:
    base::LineWriter& out_;
    std::function<int(cmdline::CommandSpec&)>& hook_;
    std::optional<std::string> data_, agent_, flow_, descript_;
    std::vector<std::string> tags_;
    Connection connection_;
    WaitSettings wait_;
};

class RestoreCommand : public cmdline::Command {
public:
    explicit RestoreCommand(base::LineWriter& out) : out_(out) {}

    void declare(cmdline::CommandSpec& spec) override {
        spec.name("restore")
            .description(
                "Restore a tagged snapshot onto a target database, then wait until it finishes")
            .mixinStandardHelpOptions();
        cmdline::OptionSpec agent = cmdline::textOption("--agent", "agent", agent_, "Agent name");
        agent.required = true;
        cmdline::OptionSpec target =
            cmdline::textOption("--target-datasource", "targetDatasource", target_,
                                "Target datasource name on the agent");
        target.required = true;
        spec.addOption(std::move(agent)).addOption(std::move(target));
        spec.addOption(cmdline::valueOption("--version-id", "versionId", versionId_, "long",
                                            cmdline::parseLong, "Exact version to restore"));
        spec.addOption(
            cmdline::listOption("--tag", "tags", tags_, "Tag as name=value (repeatable)"));
        wait_.declare(spec);
        spec.runner([this, &spec] {
            // Asks whether an id was given, not for its value, so --version-id 0 passes without a
            // tag. An id together with tags is accepted too. The check precedes the print, so a
            // refused run writes no restore line.
            if (!versionId_ && tags_.empty()) {
                throw cmdline::ParameterException(spec,
                                                  "--tag is required when --version-id is omitted");
            }
            out_.println("restore agent=" + show(agent_) + " target=" + show(target_) +
                         " versionId=" + (versionId_ ? std::to_string(*versionId_) : "-") +
                         " tags=" + show(tags_) + " " + wait_.show());
            return 0;
        });
    }

private:
    base::LineWriter& out_;
    std::optional<std::string> agent_, target_;
    std::optional<std::int64_t> versionId_;
    std::vector<std::string> tags_;
    WaitSettings wait_;
};

// The whole tool, with collected output; `snapshotHook` decides what a snapshot run does after
// printing its members.
struct SampleTool {
    SampleTool() {
        root.name("torvek")
            .description(
                "Snapshot and restore tagged database versions via the Torvek Integration API")
            .mixinStandardHelpOptions()
            .versionProvider([this] {
                ++versionCalls;
                return std::vector<std::string>{"torvek 2.7.8"};
            });
        root.addSubcommand(std::make_unique<SnapshotCommand>(out, snapshotHook));
        root.addSubcommand(std::make_unique<RestoreCommand>(out));
    }

    // Each call makes a new CommandLine over the same root, but out, err and versionCalls carry
    // on, so lines of an earlier run stay in the writers.
    int run(const std::vector<std::string>& args) {
        cmdline::CommandLine line(root);
        line.setOut(out).setErr(err);
        // An empty handler is not installed, which leaves the parser's own handling in place.
        if (handler) line.setExecutionExceptionHandler(handler);
        return line.execute(args);
    }

    CollectingWriter out;
    CollectingWriter err;
    std::function<int(cmdline::CommandSpec&)> snapshotHook;
    cmdline::ExecutionExceptionHandler handler;
    int versionCalls = 0;
    // Declared last so that it is destroyed first, while the writer and hook that its commands
    // refer to still exist.
    cmdline::CommandSpec root;
};

}  // namespace testsupport
