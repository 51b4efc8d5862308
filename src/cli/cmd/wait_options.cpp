/*
 * Declares the three options that steer waiting, with defaults written as text so that they pass
 * through the same conversion as typed values.
 */
#include "cli/cmd/wait_options.h"

#include "cli/duration_converter.h"

namespace torvek::cmd {

void WaitOptions::declare(cmdline::CommandSpec& spec) {
    // Shared by both durations, so "30m" and "2s" below follow the rules of a typed value: "30m"
    // becomes 30 minutes, equal to the field's initial 1800 seconds.
    auto convert = [](const std::string& text) { return DurationConverter().convert(text); };
    spec.addOption(cmdline::flagOption(
        "--wait", "wait", wait,
        "Poll until the execution finishes (default). Use --no-wait to print the id and exit.",
        /*negatable=*/true, "true"));
    spec.addOption(cmdline::valueOption(
        "--timeout", "timeout", timeout, "Duration", convert,
        "How long to wait for a terminal status (default: ${DEFAULT-VALUE})", "30m"));
    spec.addOption(
        cmdline::valueOption("--poll-interval", "pollInterval", pollInterval, "Duration", convert,
                             "Delay between execution polls (default: ${DEFAULT-VALUE})", "2s"));
}

}  // namespace torvek::cmd
