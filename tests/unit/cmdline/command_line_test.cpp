/*
 * Checks the command-line parser from argument list to exit code, output and error lines, mostly
 * through a SampleTool with the commands snapshot and restore. A large table of command lines
 * covers help, version, values and mistakes; separate tests cover runners, failure handlers,
 * defaults, suggestions, line wrapping and number parsing. Throughout, 0 means that a request was
 * answered or a command succeeded, 2 is a usage error, and 1 is a failure that no handler dealt
 * with; otherwise the code comes from the runner or the handler. Small tools built from
 * CommandSpec serve where the sample commands do not fit.
 */
#include "cmdline/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cmdline/sample_tree.h"

namespace cmdline {
namespace {

using testsupport::CollectingWriter;
using testsupport::SampleTool;
using Lines = std::vector<std::string>;

// Text that would pass 80 columns is continued two columns further in than it began: command
// descriptions start at column 12 here, so "finishes" is indented by 14.
const Lines kTopUsage = {
    "Usage: torvek [-hV] [COMMAND]",
    "Snapshot and restore tagged database versions via the Torvek Integration API",
    "  -h, --help                Show this help message and exit.",
    "  -V, --version             Print version information and exit.",
    "Commands:",
    "  snapshot  Take a tagged snapshot, then wait until it finishes",
    "  restore   Restore a tagged snapshot onto a target database, then wait until it",
    "              finishes",
};

// Flags come first in the synopsis, then options with values by name, then the repeatable --tag;
// required ones have no brackets. In the list below, options are sorted without regard to dashes
// or the [no-] part, which puts --[no-]wait last. Descriptions start at column 28, and an option
// too long for that, such as --poll-interval, has its description on the next line.
const Lines kSnapshotUsage = {
    "Usage: torvek snapshot [-hV] [--[no-]wait] --agent=<agent> --data=<data>",
    "                       [--descript=<descript>] [--flow=<flow>]",
    "                       [--poll-interval=<pollInterval>] [--timeout=<timeout>]",
    "                       [--token=<token>] [--url=<url>] [--tag=<tags>]...",
    "Take a tagged snapshot, then wait until it finishes",
    "      --agent=<agent>       Agent name",
    "      --data=<data>         Data item name",
    "      --descript=<descript> Optional version description",
    "      --flow=<flow>         Forward flow name when more than one exists",
    "  -h, --help                Show this help message and exit.",
    "      --poll-interval=<pollInterval>",
    "                            Delay between execution polls (default: 2s)",
    "      --tag=<tags>          Execution tag as name=value (repeatable)",
    "      --timeout=<timeout>   How long to wait for a terminal status (default:",
    "                              30m)",
    "      --token=<token>       Company API token (env TORVEK_TOKEN)",
    "      --url=<url>           Torvek API base URL (env TORVEK_URL, default",
    "                              https://api.torvek.example)",
    "  -V, --version             Print version information and exit.",
    "      --[no-]wait           Poll until the execution finishes (default). Use",
    "                              --no-wait to print the id and exit.",
};

// The required --target-datasource keeps its alphabetical place between optional ones, so being
// required affects the brackets and not the order.
const Lines kRestoreUsage = {
    "Usage: torvek restore [-hV] [--[no-]wait] --agent=<agent>",
    "                      [--poll-interval=<pollInterval>]",
    "                      --target-datasource=<targetDatasource>",
    "                      [--timeout=<timeout>] [--version-id=<versionId>]",
    "                      [--tag=<tags>]...",
    "Restore a tagged snapshot onto a target database, then wait until it finishes",
    "      --agent=<agent>       Agent name",
    "  -h, --help                Show this help message and exit.",
    "      --poll-interval=<pollInterval>",
    "                            Delay between execution polls (default: 2s)",
    "      --tag=<tags>          Tag as name=value (repeatable)",
    "      --target-datasource=<targetDatasource>",
    "                            Target datasource name on the agent",
    "      --timeout=<timeout>   How long to wait for a terminal status (default:",
    "                              30m)",
    "  -V, --version             Print version information and exit.",
    "      --version-id=<versionId>",
    "                            Exact version to restore",
    "      --[no-]wait           Poll until the execution finishes (default). Use",
    "                              --no-wait to print the id and exit.",
};

// Takes the first list by value and adds to that copy, so the shared usage constants are never
// changed. The usual call puts an error message before a usage text.
Lines then(Lines first, const Lines& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// The line a snapshot run prints when just the required options are given. A dash marks an option
// without a value, and durations are in seconds: the defaults 30m and 2s appear as 1800 and 2.
std::string ran(const std::string& members) {
    return "snapshot " + members +
           " flow=- descript=- tags=[] url=- token=- wait=true "
           "timeout=1800 poll=2";
}

// One command line with its exit code and the complete contents of both writers. Several tests
// below declare a local struct of the same name, which hides this one.
struct Case {
    const char* what;
    Lines args;
    int exitCode;
    Lines out;
    Lines err;
};

// The table fixes an order of precedence. Malformed input comes first, so -h with --zap gives an
// error; then help or version, so -h hides a bad --timeout; then values that do not convert; then
// missing required options. Among commands that ask for help or version, the one nearest the top
// answers, and within one command help beats version. The usage constants are copied in at
// start-up and must stay defined above.
const Case kCases[] = {
    // Help and version
    {"no arguments", {}, 2, {}, then({"Missing required subcommand"}, kTopUsage)},
    {"help given twice", {"--help", "--help"}, 0, kTopUsage, {}},
    {"short help", {"-h"}, 0, kTopUsage, {}},
    {"help of a command without its required options",
     {"snapshot", "--help"},
     0,
     kSnapshotUsage,
     {}},
    {"help of the second command", {"restore", "-h"}, 0, kRestoreUsage, {}},
    {"version", {"--version"}, 0, {"torvek 2.7.8"}, {}},
    {"a command answers with its parent's version", {"restore", "-V"}, 0, {"torvek 2.7.8"}, {}},
    {"version before a command does not run it",
     {"-V", "snapshot", "--data", "d", "--agent", "a"},
     0,
     {"torvek 2.7.8"},
     {}},
    {"help wins over version on one command", {"snapshot", "-V", "--help"}, 0, kSnapshotUsage, {}},
    {"clustered help and version", {"-Vh"}, 0, kTopUsage, {}},
    {"the first asking command from the top answers",
     {"-V", "snapshot", "-h"},
     0,
     {"torvek 2.7.8"},
     {}},
    {"help on the top command before a command", {"-h", "snapshot"}, 0, kTopUsage, {}},
    {"help wins over a value that does not convert",
     {"snapshot", "--timeout", "bad", "-h"},
     0,
     kSnapshotUsage,
     {}},
    {"an unknown option wins over help",
     {"snapshot", "-h", "--zap"},
     2,
     {},
     then({"Unknown option: '--zap'"}, kSnapshotUsage)},
    {"an option given twice wins over help",
     {"snapshot", "--data=a", "--data=b", "-h"},
     2,
     {},
     then({"option '--data' (<data>) should be specified only once"}, kSnapshotUsage)},

    // Values
    {"required options and defaults",
     {"snapshot", "--data", "d1", "--agent", "a1"},
     0,
     {ran("data='d1' agent='a1'")},
     {}},
    {"every option",
     {"snapshot", "--agent=a", "--data", "d", "--flow", "f", "--descript=x y", "--tag", "a,b",
      "--tag=c=d", "--url", "u", "--token", "t", "--no-wait", "--timeout=5m", "--poll-interval",
      "7s"},
     0,
     {"snapshot data='d' agent='a' flow='f' descript='x y' tags=[a,b|c=d] url='u' token='t' "
      "wait=false timeout=300 poll=7"},
     {}},
    {"joined value split at the first =; empty joined value",
     {"snapshot", "--data=k=v=w", "--agent="},
     0,
     {ran("data='k=v=w' agent=''")},
     {}},
    {"a value may begin with a dash",
     {"snapshot", "--data", "-x", "--agent", "-"},
     0,
     {ran("data='-x' agent='-'")},
     {}},
    {"--wait sets true",
     {"restore", "--agent", "a", "--target-datasource", "t", "--version-id", "-9223372036854775808",
      "--wait"},
     0,
     {"restore agent='a' target='t' versionId=-9223372036854775808 tags=[] wait=true "
      "timeout=1800 poll=2"},
     {}},

    // Malformed command lines
    {"an option before the command that declares it",
     {"--url", "x", "snapshot"},
     2,
     {},
     then({"Unknown option: '--url'"}, kTopUsage)},
    {"option names keep their case",
     {"snapshot", "--DATA", "d", "--agent", "a"},
     2,
     {},
     then({"Unknown option: '--DATA'"}, kSnapshotUsage)},
    {"no abbreviations",
     {"snapshot", "--dat", "d", "--agent", "a"},
     2,
     {},
     {"Unknown option: '--dat'", "Possible solutions: --data"}},
    {"several unknown options",
     {"snapshot", "--zap", "--zip"},
     2,
     {},
     then({"Unknown options: '--zap', '--zip'"}, kSnapshotUsage)},
    {"a flag takes no value",
     {"snapshot", "--wait=false"},
     2,
     {},
     {"Unknown option: '--wait=false'", "Possible solutions: --wait"}},
    {"unknown options and stray words together",
     {"snapshot", "x", "--zap", "y"},
     2,
     {},
     then({"Unmatched arguments from index 1: 'x', '--zap'"}, kSnapshotUsage)},
    {"one stray word",
     {"snapshot", "--data", "d", "--agent", "a", "extra"},
     2,
     {},
     then({"Unmatched argument at index 5: 'extra'"}, kSnapshotUsage)},
    {"everything after -- is unmatched",
     {"snapshot", "--", "--data", "d"},
     2,
     {},
     then({"Unmatched arguments from index 2: '--data', 'd'"}, kSnapshotUsage)},
    {"an option's own name after -- is a plain argument",
     {"snapshot", "--data", "d", "--agent", "a", "--", "--no-wait"},
     2,
     {},
     then({"Unmatched argument at index 6: '--no-wait'"}, kSnapshotUsage)},
    {"command names keep their case",
     {"SNAPSHOT"},
     2,
     {},
     {"Unmatched argument at index 0: 'SNAPSHOT'", "Did you mean: snapshot?"}},
    {"a stray word with no similar command",
     {"zzz"},
     2,
     {},
     then({"Unmatched argument at index 0: 'zzz'"}, kTopUsage)},
    {"missing value at the end",
     {"snapshot", "--data"},
     2,
     {},
     then({"Missing required parameter for option '--data' (<data>)"}, kSnapshotUsage)},
    {"an option name is not taken as a value",
     {"snapshot", "--data", "--agent", "a"},
     2,
     {},
     then({"Missing required parameter for option '--data' (<data>)"}, kSnapshotUsage)},
    {"-- is not taken as a value",
     {"snapshot", "--agent", "--"},
     2,
     {},
     then({"Missing required parameter for option '--agent' (<agent>)"}, kSnapshotUsage)},
    {"a single option twice",
     {"snapshot", "--data", "a", "--data", "b", "--agent", "a"},
     2,
     {},
     then({"option '--data' (<data>) should be specified only once"}, kSnapshotUsage)},
    {"both forms of a negatable flag",
     {"snapshot", "--wait", "--no-wait"},
     2,
     {},
     then({"option '--wait' (<wait>) should be specified only once"}, kSnapshotUsage)},
    {"a negated flag twice is reported under the flag's name",
     {"snapshot", "--no-wait", "--no-wait"},
     2,
     {},
     then({"option '--wait' (<wait>) should be specified only once"}, kSnapshotUsage)},
    {"a flag twice",
     {"snapshot", "--wait", "--wait"},
     2,
     {},
     then({"option '--wait' (<wait>) should be specified only once"}, kSnapshotUsage)},
    {"the earlier mistake is reported",
     {"snapshot", "--zap", "--data=a", "--data=b"},
     2,
     {},
     then({"Unknown option: '--zap'"}, kSnapshotUsage)},
    {"the earlier mistake is reported, the other way round",
     {"snapshot", "--data=a", "--data=b", "--zap"},
     2,
     {},
     then({"option '--data' (<data>) should be specified only once"}, kSnapshotUsage)},

    // Values judged before running
    {"two missing required options",
     {"snapshot"},
     2,
     {},
     then({"Missing required options: '--data=<data>', '--agent=<agent>'"}, kSnapshotUsage)},
    {"one missing required option",
     {"snapshot", "--data", "d"},
     2,
     {},
     then({"Missing required option: '--agent=<agent>'"}, kSnapshotUsage)},
    {"a refused value",
     {"snapshot", "--data", "d", "--agent", "a", "--timeout", "bad"},
     2,
     {},
     then({"Invalid value for option '--timeout': invalid duration 'bad'"}, kSnapshotUsage)},
    {"an empty value reaches the converter",
     {"snapshot", "--timeout=", "--data=d", "--agent=a"},
     2,
     {},
     then({"Invalid value for option '--timeout': duration is required"}, kSnapshotUsage)},
    {"a number that does not fit",
     {"snapshot", "--data=d", "--agent=a", "--poll-interval", "99999999999999999999s"},
     2,
     {},
     then({"Invalid value for option '--poll-interval': cannot convert '99999999999999999999s' "
           "to Duration (overflow)"},
          kSnapshotUsage)},
    {"a conversion failure comes before missing required options",
     {"snapshot", "--timeout=x"},
     2,
     {},
     then({"Invalid value for option '--timeout': invalid duration 'x'"}, kSnapshotUsage)},
    {"a long that is not one",
     {"restore", "--agent=a", "--target-datasource=t", "--version-id", "9223372036854775808"},
     2,
     {},
     then({"Invalid value for option '--version-id': '9223372036854775808' is not a long"},
          kRestoreUsage)},
    {"a usage error raised by the running command",
     {"restore", "--agent=a", "--target-datasource=t"},
     2,
     {},
     then({"--tag is required when --version-id is omitted"}, kRestoreUsage)},
};

TEST(CommandLineTest, RunsEachCommandLineAsExpected) {
    for (const Case& c : kCases) {
        // Names the case in a failure report, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(c.what);
        // Option values and collected lines stay in the tool, so a new one keeps one case from
        // affecting the next.
        SampleTool tool;
        EXPECT_EQ(tool.run(c.args), c.exitCode);
        EXPECT_EQ(tool.out.lines, c.out);
        // Both writers are compared whole, so a message sent to the wrong one fails twice, once
        // for each side.
        EXPECT_EQ(tool.err.lines, c.err);
    }
}

// The provider may fail or be costly, so it is called when version text is really printed. With
// -hV help wins and the count stays 0.
TEST(CommandLineTest, AsksTheVersionProviderOnlyWhenAnsweringVersion) {
    for (const auto& [args, calls] :
         std::vector<std::pair<Lines, int>>{{{"-V"}, 1}, {{"-hV"}, 0}, {{"snapshot", "-h"}, 0}}) {
        SampleTool tool;
        tool.run(args);
        EXPECT_EQ(tool.versionCalls, calls) << args.front();
    }
}

TEST(CommandLineTest, RunsTheChosenCommandOnceAndReturnsItsCode) {
    SampleTool tool;
    int runs = 0;
    // The first run returns 1 + 40 = 41. Counting in the code as well as in runs means that a
    // second call in the same run would be noticed either way.
    tool.snapshotHook = [&runs](CommandSpec&) { return ++runs + 40; };
    EXPECT_EQ(tool.run({"snapshot", "--data=d", "--agent=a"}), 41);
    EXPECT_EQ(runs, 1);
    // The line is complete and could run, but a request for version or help replaces the run, so
    // the count stays at 1.
    tool.run({"snapshot", "--data=d", "--agent=a", "-V"});
    tool.run({"snapshot", "--data=d", "--agent=a", "-h"});
    EXPECT_EQ(runs, 1);
}

// What the execution-exception handler saw of a failure.
struct Seen {
    std::string message;
    // Points at a command owned by the tool, so it may be read only while that tool is alive. Null
    // means that the handler was not called.
    const CommandSpec* command = nullptr;
};

// Makes a handler that notes the message and the command, then returns the given code. It keeps a
// reference to seen, which must outlive every run that uses the handler.
ExecutionExceptionHandler recordingHandler(Seen& seen, int exitCode) {
    return [&seen, exitCode](std::exception_ptr failure, const CommandSpec& command) {
        seen.command = &command;
        try {
            // An exception_ptr cannot be inspected directly, so the failure is thrown again to
            // reach its message. A type outside std::exception would leave the handler as a new
            // failure.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            seen.message = e.what();
        }
        return exitCode;
    };
}

TEST(CommandLineTest, HandsARunnersFailureToTheHandler) {
    SampleTool tool;
    Seen seen;
    tool.handler = recordingHandler(seen, 5);
    tool.snapshotHook = [](CommandSpec&) -> int { throw std::runtime_error("connection lost"); };
    // The 5 comes from the handler, which shows that its result becomes the exit code of the run.
    EXPECT_EQ(tool.run({"snapshot", "--data=d", "--agent=a"}), 5);
    EXPECT_EQ(seen.message, "connection lost");
    // Stops the test here if the handler was not called, because the next line follows the
    // pointer.
    ASSERT_NE(seen.command, nullptr);
    EXPECT_EQ(seen.command->qualifiedName(), "torvek snapshot");
    // With a handler in place the parser writes nothing itself; reporting is the handler's task.
    EXPECT_TRUE(tool.err.lines.empty());
}

TEST(CommandLineTest, HandsAVersionProviderFailureToTheHandler) {
    SampleTool tool;
    Seen seen;
    tool.handler = recordingHandler(seen, 1);
    // The provider is set on the top command while -V is given to snapshot. The handler is still
    // told of snapshot, the command that was asked.
    tool.root.versionProvider(
        []() -> std::vector<std::string> { throw std::runtime_error("resource missing"); });
    EXPECT_EQ(tool.run({"snapshot", "-V"}), 1);
    EXPECT_EQ(seen.message, "resource missing");
    ASSERT_NE(seen.command, nullptr);
    EXPECT_EQ(seen.command->qualifiedName(), "torvek snapshot");
    EXPECT_TRUE(tool.out.lines.empty());
}

// Without a handler the failure's own message is printed. When the handler throws, its message is
// printed behind a fixed prefix and the first failure, "connection lost", is not mentioned. The
// code is 1 both times.
TEST(CommandLineTest, ReportsAFailureItselfWhenNoHandlerCan) {
    struct Case {
        const char* what;
        ExecutionExceptionHandler handler;
        Lines err;
    } cases[] = {
        {"no handler", nullptr, {"connection lost"}},
        {"the handler fails",
         [](std::exception_ptr, const CommandSpec&) -> int {
             // Thrown from inside the handler, so it must be caught by the run and not reach the
             // caller.
             throw std::runtime_error("no error stream");
         },
         {"failed to handle an error: no error stream"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SampleTool tool;
        tool.handler = c.handler;
        tool.snapshotHook = [](CommandSpec&) -> int {
            throw std::runtime_error("connection lost");
        };
        EXPECT_EQ(tool.run({"snapshot", "--data=d", "--agent=a"}), 1);
        EXPECT_EQ(tool.err.lines, c.err);
    }
}

TEST(CommandLineTest, ReportsAUsageErrorAgainstTheCommandItNames) {
    SampleTool tool;
    bool handled = false;
    // Records a call that must not happen: a ParameterException is a usage error and bypasses the
    // handler, even when a running command throws it.
    tool.handler = [&handled](std::exception_ptr, const CommandSpec&) {
        handled = true;
        return 1;
    };
    tool.snapshotHook = [&tool](CommandSpec&) -> int {
        // Names the top command although snapshot is running, so the usage printed after the
        // message is that of torvek and not of torvek snapshot.
        throw ParameterException(tool.root, "tag must be name=value");
    };
    EXPECT_EQ(tool.run({"snapshot", "--data=d", "--agent=a"}), 2);
    EXPECT_FALSE(handled);
    EXPECT_EQ(tool.err.lines, then({"tag must be name=value"}, kTopUsage));
}

TEST(CommandLineTest, WritesAMessageWholeWhenItHoldsU0000) {
    using namespace std::string_literals;
    // Outside text, such as an argument read from a file, may hold U+0000.
    struct Case {
        const char* what;
        // An empty function leaves the tool without a hook, for the case where the converter
        // refuses the value before a command could run.
        std::function<int(CommandSpec&)> hook;
        Lines args;
        Lines err;
    } cases[] = {
        {"a usage error raised by the running command",
         [](CommandSpec& spec) -> int {
             // The s suffix builds a std::string of the full length; a plain literal converted to
             // a string would stop at the U+0000.
             throw ParameterException(spec, "tag must be name=value: a\0b"s);
         },
         {"snapshot", "--data=d", "--agent=a"},
         then({"tag must be name=value: a\0b"s}, kSnapshotUsage)},
        {"a converter's refusal",
         nullptr,
         {"snapshot", "--data=d", "--agent=a", "--timeout", "1\0s"s},
         then({"Invalid value for option '--timeout': invalid duration '1\0s'"s}, kSnapshotUsage)},
        {"a failure with no handler to take it",
         [](CommandSpec&) -> int { throw base::Failure<std::runtime_error>("lost\0here"s); },
         {"snapshot", "--data=d", "--agent=a"},
         {"lost\0here"s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SampleTool tool;
        tool.snapshotHook = c.hook;
        // The code is ignored because it differs between the cases; what matters here is that the
        // text after U+0000 reaches the writer.
        tool.run(c.args);
        EXPECT_EQ(tool.err.lines, c.err);
    }
}

TEST(CommandLineTest, WritesNothingAnywhereWithoutWriters) {
    SampleTool tool;
    // Neither setOut nor setErr is called. Both a usage error and a help request must still return
    // their usual codes, and one CommandLine serves for two runs.
    CommandLine line(tool.root);
    EXPECT_EQ(line.execute({"snapshot"}), 2);
    EXPECT_EQ(line.execute({"-h"}), 0);
}

// A one-command tool whose converter counts its calls.
struct CountingTool {
    explicit CountingTool(std::optional<std::string> defaultValue) {
        root.name("tool").mixinStandardHelpOptions();
        // The members below are already initialised when this body runs, so the leaf can safely
        // take a reference to the tool.
        root.addSubcommand(std::make_unique<Leaf>(*this, std::move(defaultValue)));
    }
    struct Leaf : Command {
        Leaf(CountingTool& tool, std::optional<std::string> defaultValue)
            : tool(tool), defaultValue(std::move(defaultValue)) {}
        // Binds --timeout to the tool's field through a converter. The converter holds this leaf's
        // pointer and so must not be called once the leaf is gone.
        void declare(CommandSpec& spec) override {
            spec.name("go").mixinStandardHelpOptions();
            spec.addOption(valueOption(
                "--timeout", "timeout", tool.timeout, "Duration",
                [this](const std::string& value) {
                    // Noted before the conversion, so a text that toSeconds refuses, such as
                    // "soon", is recorded too.
                    tool.converted.push_back(value);
                    return testsupport::toSeconds(value);
                },
                "Time limit", defaultValue));
            spec.runner([] { return 0; });
        }
        CountingTool& tool;
        std::optional<std::string> defaultValue;
    };

    int run(const Lines& args) {
        // A new CommandLine for each run, while the writers and recorded values stay in the tool.
        CommandLine line(root);
        line.setOut(out).setErr(err);
        return line.execute(args);
    }

    // No duration in these cases converts to -1, so finding it afterwards means that the field was
    // never assigned.
    std::int64_t timeout = -1;
    Lines converted;
    CollectingWriter out, err;
    // Declared last and therefore destroyed first, while the fields that its command refers to
    // still exist.
    CommandSpec root;
};

// With the default 2m and no option, "2m" is converted and gives 120. With --timeout 5s the
// default is not converted at all. A help request converts nothing, not even a value that was
// typed. A default of "soon" is tried, refused, and leaves the field at -1.
TEST(CommandLineTest, AppliesDefaultsThroughTheConverterOnlyWhenAbsent) {
    struct Case {
        Lines args;
        std::optional<std::string> defaultValue;
        int exitCode;
        Lines converted;
        std::int64_t timeout;
    } cases[] = {
        {{"go"}, "2m", 0, {"2m"}, 120},
        {{"go", "--timeout", "5s"}, "2m", 0, {"5s"}, 5},
        {{"go"}, std::nullopt, 0, {}, -1},
        {{"go", "-h"}, "2m", 0, {}, -1},
        {{"go", "-h", "--timeout=5s"}, "2m", 0, {}, -1},
        {{"go"}, "soon", 2, {"soon"}, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        CountingTool tool(c.defaultValue);
        EXPECT_EQ(tool.run(c.args), c.exitCode);
        // Comparing the whole list also catches a value that is converted twice.
        EXPECT_EQ(tool.converted, c.converted);
        EXPECT_EQ(tool.timeout, c.timeout);
    }
}

TEST(CommandLineTest, ReportsADefaultThatDoesNotConvertUnderTheOptionsName) {
    CountingTool tool(std::string("soon"));
    EXPECT_EQ(tool.run({"go"}), 2);
    ASSERT_FALSE(tool.err.lines.empty());
    // The wording is the same as for a typed value, so the message does not reveal that the text
    // came from the default.
    EXPECT_EQ(tool.err.lines.front(),
              "Invalid value for option '--timeout': invalid duration 'soon'");
}

// Each ${DEFAULT-VALUE} in a description is replaced, not just the first. An option without a
// default shows the word none.
TEST(CommandLineTest, ShowsTheDefaultInTheDescription) {
    for (auto [defaultValue, shown] :
         std::vector<std::pair<std::optional<std::string>, std::string>>{{"2m", "2m"},
                                                                         {std::nullopt, "none"}}) {
        CommandSpec spec;
        std::int64_t target = 0;
        spec.name("go").addOption(
            valueOption("--timeout", "timeout", target, "Duration", testsupport::toSeconds,
                        "Limit ${DEFAULT-VALUE}, or ${DEFAULT-VALUE}", defaultValue));
        // The usage is taken straight from the spec, without a CommandLine. No standard options
        // were mixed in, so -h and -V do not appear.
        EXPECT_EQ(spec.usage(),
                  (Lines{"Usage: go [--timeout=<timeout>]",
                         "      --timeout=<timeout>   Limit " + shown + ", or " + shown}));
    }
}

// Commands whose names share a beginning, for the "Did you mean" list.
struct Named : Command {
    explicit Named(std::string name) : name(std::move(name)) {}
    void declare(CommandSpec& spec) override {
        // A runner that succeeds, so an exit code of 2 can only come from the argument not
        // matching.
        spec.name(name).runner([] { return 0; });
    }
    std::string name;
};

TEST(CommandLineTest, SuggestsAtMostThreeCommandsClosestFirst) {
    CommandSpec root;
    root.name("tool");
    // Four of these begin with "sta", one more than a suggestion may hold. For "sta", stat lacks
    // one letter, start and state two and status three, so status is dropped although it was added
    // first.
    for (const char* name : {"status", "start", "stat", "state", "deploy"}) {
        root.addSubcommand(std::make_unique<Named>(name));
    }
    struct Case {
        const char* arg;
        Lines err;
    } cases[] = {
        {"sta", {"Unmatched argument at index 0: 'sta'", "Did you mean: stat or start or state?"}},
        {"dpeloy", {"Unmatched argument at index 0: 'dpeloy'", "Did you mean: deploy?"}},
        {"DEPLOY", {"Unmatched argument at index 0: 'DEPLOY'", "Did you mean: deploy?"}},
        {"deployment", {"Unmatched argument at index 0: 'deployment'", "Did you mean: deploy?"}},
        {"q",
         {"Unmatched argument at index 0: 'q'", "Usage: tool [COMMAND]", "Commands:", "  status",
          "  start", "  stat", "  state", "  deploy"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // The commands are shared by the cases, but the collected lines must start empty each
        // time.
        CollectingWriter out, err;
        CommandLine line(root);
        line.setOut(out).setErr(err);
        EXPECT_EQ(line.execute({c.arg}), 2);
        EXPECT_EQ(err.lines, c.err);
    }
}

// Up to two letters after the dashes are compared. "--to" finds --token but not --timeout, which
// begins with "ti"; "-t" has one letter and finds three options. The negative form counts as a
// name of its own, so --nope leads to --no-wait.
TEST(CommandLineTest, SuggestsOptionsByTheirFirstTwoLetters) {
    struct Case {
        Lines args;
        std::string suggestion;
    } cases[] = {
        {{"snapshot", "--to"}, "Possible solutions: --token"},
        {{"snapshot", "-t"}, "Possible solutions: --tag, --token, --timeout"},
        {{"snapshot", "--nope"}, "Possible solutions: --no-wait"},
        {{"snapshot", "--he=1"}, "Possible solutions: --help"},
        {{"snapshot", "-ve"}, "Possible solutions: --version"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        SampleTool tool;
        EXPECT_EQ(tool.run(c.args), 2);
        // Exactly two lines, the error and the suggestion, because a suggestion takes the place of
        // the usage text. The check also guards the index below.
        ASSERT_EQ(tool.err.lines.size(), 2u);
        EXPECT_EQ(tool.err.lines[1], c.suggestion);
    }
}

// Column counting for the 80-column limit: UTF-8 and words longer than a line.
TEST(UsageTest, KeepsLinesWithinEightyColumnsWithoutSplittingCharacters) {
    CommandSpec spec;
    std::optional<std::string> target;
    // Longer than a whole line, so it cannot be moved to the next one and has to be cut.
    std::string word(120, 'x');
    std::string accents;
    // Two bytes but one column each: 60 characters take 120 bytes, so counting bytes would break
    // the lines far too early.
    for (int i = 0; i < 60; ++i) accents += "\xC3\xA9";  // é
    spec.name("go").description(word + " " + accents + " " + accents);
    spec.addOption(textOption("--name", "name", target, accents + " " + word));
    auto lines = spec.usage();
    std::string joined;
    for (const auto& line : lines) {
        size_t columns = 0;
        // Counts the bytes that begin a character. Of the pair C3 A9, C3 masked with C0 is C0 and
        // counts, while A9 gives 80, a continuation byte, and does not.
        for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
        EXPECT_LE(columns, 80u) << line;
        // Each line holds whole characters only.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\xC3'),
                  std::count(line.begin(), line.end(), '\xA9'))
            << line;
        joined += line;
    }
    // Nothing is lost: every character is still there, in order.
    std::string letters;
    for (char c : joined) {
        // Spaces are dropped because wrapping adds and removes them at line ends and in indents.
        // The remaining characters must match in order.
        if (c != ' ') letters += c;
    }
    EXPECT_EQ(letters, "Usage:go[--name=<name>]" + word + accents + accents + "--name=<name>" +
                           accents + word);
    ASSERT_EQ(lines.size(), 10u);
    // The description begins at column 28, which leaves 80 - 28 = 52 characters, or 104 bytes.
    EXPECT_EQ(lines[5], "      --name=<name>         " + accents.substr(0, 2 * 52));
    // The remaining 60 - 52 = 8 characters follow on a line indented by 30. The long word does not
    // join them but starts on a line of its own.
    EXPECT_EQ(lines[6], std::string(30, ' ') + accents.substr(0, 2 * 8));
}

// A sign and leading zeros are allowed, and 007 is read as decimal 7. Both ends of the 64-bit
// range are accepted, while one step beyond either end is refused instead of wrapping around.
TEST(ParseLongTest, ReadsSignedDecimalsWithinRange) {
    const std::pair<const char*, std::int64_t> accepted[] = {
        {"0", 0},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (auto [text, value] : accepted) EXPECT_EQ(parseLong(text), value) << text;

    // Spaces are not trimmed and a sign needs a digit after it. The last text is a digit outside
    // ASCII, the Arabic-Indic one in UTF-8, which is refused as well.
    for (const char* text :
         {"", "+", "-", " 1", "1 ", "1.0", "0x1", "1e3", "--1", "+-1", "9223372036854775808",
          "-9223372036854775809", "99999999999999999999999", "\xD9\xA1"}) {
        try {
            parseLong(text);
            // Reached only if nothing was thrown; it marks the test as failed but lets the
            // remaining texts be tried.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const TypeConversionException& e) {
            // The same message serves for bad syntax and for numbers out of range, and it repeats
            // the text unchanged between the quotes.
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a long");
        }
    }
}

}  // namespace
}  // namespace cmdline
