// The two commands end to end through TorvekCli::execute, against a fake service.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "cli/torvek_cli.h"
#include "fixtures.h"
#include "help_texts.h"
#include "platform/interruption.h"

namespace torvek {
namespace {

using testsupport::FakeWorld;
using Lines = std::vector<std::string>;

const std::string kToken = "s3cr3t-token";
const std::string kBase = "https://t.example";
const std::string kProgress42 =
    "you can watch progress at https://t.example/app/flows/execution/42";

// The help of each command, as users read it: the layout is the contract, like every other
// output.
Lines linesOf(std::string_view text) {
    Lines lines;
    while (!text.empty()) {
        // Without a newline, find returns npos, and the minimum turns that into the length of the
        // rest, so an unterminated last line is still taken whole.
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.emplace_back(text.substr(0, end));
        // Drops the line and its newline. "a\n\nb" gives "a", "" and "b", while "a\n" gives just
        // "a", because the loop stops once nothing remains. The inner minimum keeps the count
        // within the view when no newline followed.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}
const Lines kTopHelp = linesOf(testsupport::help::kTop);
const Lines kSnapshotHelp = linesOf(testsupport::help::kSnapshot);
const Lines kRestoreHelp = linesOf(testsupport::help::kRestore);

struct RunResult {
    int code;
    Lines out;
    Lines err;
    std::vector<platform::HttpRequest> requests;
};

// Runs one command line and gathers all that can be observed from it. The two loops apply to every
// test that comes through here: whatever the command prints, on either stream, must not contain
// kToken, so a test that provokes an echo of the token needs no check of its own for that.
RunResult run(FakeWorld& world, const std::vector<std::string>& args) {
    CliDependencies deps = world.deps();
    int code = TorvekCli::execute(deps, args);
    for (const auto& line : world.out->lines) EXPECT_EQ(line.find(kToken), std::string::npos);
    for (const auto& line : world.err->lines) EXPECT_EQ(line.find(kToken), std::string::npos);
    // The results are copies of the whole record of the world, so a second run in the same world
    // would also return the lines and requests of the first. The tests therefore make a fresh
    // FakeWorld for each run.
    return {code, world.out->lines, world.err->lines, world.http->requests};
}

// Takes the base arguments by value, so the shared constants stay unchanged and calls can be
// nested, as the restore tests do to add two groups of options.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The slash after the address and the spaces around the token are deliberate input: the tests
// expect requests to kBase + "/api/v1/..." and a header of exactly "Bearer " + kToken, so both
// values have to be tidied before use.
const std::vector<std::string> kSnapshot = {"snapshot",  "--data",    "crm-db",
                                            "--agent",   "branch-01", "--url",
                                            kBase + "/", "--token",   " " + kToken + " "};
const std::vector<std::string> kRestore = {
    "restore", "--agent", "branch-01", "--target-datasource", "crm-staging", "--url",
    kBase,     "--token", kToken};

TEST(SnapshotCommandTest, NoWaitPostsOnceAndPrintsTheId) {
    FakeWorld world;
    world.http->answer(202, R"({"id":42,"status":"QUEUED"})");
    // The repeated --tag options must end up in one "tags" object in the order given, and
    // "--descript=" is an option that is present with an empty value, so the body must carry
    // "descript":"" and not omit it.
    RunResult r = run(world, with(kSnapshot, {"--no-wait", "--tag", "release=7.4", "--tag",
                                              "env=qa", "--descript="}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Lines{"42"});
    EXPECT_EQ(r.err, Lines{kProgress42});
    ASSERT_EQ(r.requests.size(), 1u);
    const auto& post = r.requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url, kBase + "/api/v1/snapshots");
    // The body is compared as text, so the order of the fields and the absence of spaces are part
    // of what is checked.
    EXPECT_EQ(
        post.body,
        R"({"data":"crm-db","agent":"branch-01","tags":{"release":"7.4","env":"qa"},"descript":""})");
    EXPECT_EQ(post.headers, (platform::Headers{{"Authorization", "Bearer " + kToken},
                                               {"Accept", "application/json"},
                                               {"Content-Type", "application/json"}}));
}

// The script is one answer to the POST and two to the polls: RUNNING makes the command pause and
// ask again, SUCCESS ends the wait. That gives three requests but a single pause, so the command
// neither sleeps before its first poll nor after its last.
TEST(SnapshotCommandTest, WaitsForTheExecution) {
    FakeWorld world;
    world.http->answer(202, R"({"id":42})")
        .answer(200, R"({"id":42,"status":"RUNNING"})")
        .answer(200, R"({"id":42,"status":"SUCCESS"})");
    RunResult r = run(world, with(kSnapshot, {"--poll-interval", "500ms"}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Lines{"42"});
    EXPECT_EQ(r.err, (Lines{kProgress42, "waiting for snapshot execution 42"}));
    ASSERT_EQ(r.requests.size(), 3u);
    EXPECT_EQ(r.requests[0].body, R"({"data":"crm-db","agent":"branch-01"})");
    // Starts at 1 to skip the POST. The polls carry no body, and so no Content-Type header either.
    for (std::size_t i = 1; i < r.requests.size(); ++i) {
        EXPECT_EQ(r.requests[i].method, "GET");
        EXPECT_EQ(r.requests[i].url, kBase + "/api/v1/executions/42");
        EXPECT_FALSE(r.requests[i].body.has_value());
        EXPECT_EQ(r.requests[i].headers, (platform::Headers{{"Authorization", "Bearer " + kToken},
                                                            {"Accept", "application/json"}}));
    }
    EXPECT_EQ(world.sleeper->pauses, std::vector<base::Duration>{base::Duration::ofMillis(500)});
}

// A timeout of zero still allows one poll: the answer to the POST holds no status, so the RUNNING
// in the final message can only come from a GET. The negative id shows that ids are not limited to
// positive numbers.
TEST(SnapshotCommandTest, TimesOutAndEndsInFailure) {
    FakeWorld world;
    world.http->answer(202, R"({"id":-3})").answer(200, R"({"id":-3,"status":"RUNNING"})");
    RunResult r = run(world, with(kSnapshot, {"--timeout", "0s"}));
    EXPECT_EQ(r.code, 1);
    // The id goes to standard output only when the command succeeds, so a script that captures the
    // output gets nothing from a run that timed out.
    EXPECT_TRUE(r.out.empty());
    const std::string progress = "you can watch progress at " + kBase + "/app/flows/execution/-3";
    EXPECT_EQ(r.err,
              (Lines{progress, "waiting for snapshot execution -3",
                     "timed out waiting for execution -3 (last status: RUNNING)", progress}));
}

// The service puts the token inside a status, and the command quotes that status in its timeout
// message. Masking has to cover text received from the service, not just the arguments.
TEST(SnapshotCommandTest, AStatusThatEchoesTheTokenIsMasked) {
    FakeWorld world;
    world.http->answer(202, R"({"id":42})")
        .answer(200, R"({"id":42,"status":"bad )" + kToken + R"("})");
    RunResult r = run(world, with(kSnapshot, {"--timeout", "0s"}));
    EXPECT_EQ(r.code, 1);
    // Index 2 is the line after the progress link and the "waiting for" line.
    EXPECT_EQ(r.err[2], "timed out waiting for execution 42 (last status: bad [token])");
}

// An option given as "--data=" counts as present and satisfies the requirement, and its empty
// value is sent; --descript is not given, so its field is missing from the body. A tag is split at
// its first "=" only and a comma does not separate tags, so "a=1,b=2" becomes the name "a" with
// the value "1,b=2".
TEST(SnapshotCommandTest, EmptyValuesAreSentAndAbsentOnesLeftOut) {
    FakeWorld world;
    world.http->answer(202, R"({"id":1})");
    RunResult r = run(world, {"snapshot", "--data=", "--agent=", "--flow=", "--url", kBase,
                              "--token", kToken, "--no-wait", "--tag", "a=1,b=2"});
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.requests.size(), 1u);
    EXPECT_EQ(r.requests[0].body, R"({"data":"","agent":"","flow":"","tags":{"a":"1,b=2"}})");
}

TEST(SnapshotCommandTest, FailuresBeforeAndAtThePost) {
    // The defaults describe the common case: the standard snapshot arguments, exit code 1, nothing
    // on standard output and one request. A row names only what differs, and its designated
    // initialisers must keep the order of these members.
    struct Case {
        std::string name;
        std::vector<std::string> args = kSnapshot;
        std::function<void(FakeWorld&)> arrange = [](FakeWorld&) {};
        int code = 1;
        Lines out = {};
        Lines err;
        // Counts attempts, including those the fake answers with an exception.
        std::size_t requests = 1;
    };
    const std::vector<std::string> noToken = {"snapshot", "--data", "d",  "--agent",
                                              "a",        "--url",  kBase};
    // Each expected entry is one call of writeLine, so a message with line breaks inside stays a
    // single entry. A refusal shows "HTTP " and the status, then the body as received: "bad
    // data\n" keeps its newline, while the blank " \r\n" is dropped and leaves "HTTP 500". A 204
    // passes as accepted and fails later for want of an id. The ftp address is refused before
    // anything reaches the client, hence zero requests.
    const Case cases[] = {
        {.name = "missing token",
         .args = noToken,
         .err = {"TORVEK_TOKEN is required (set the env var or pass --token)"},
         .requests = 0},
        {.name = "blank option token, env token used",
         .args = with(noToken, {"--token", " ", "--no-wait"}),
         .arrange =
             [](FakeWorld& w) {
                 (*w.env)["TORVEK_TOKEN"] = kToken;
                 // The option value is a single space, which counts as not given, so the token
                 // from the environment is used and the post goes ahead.
                 w.http->answer(202, R"({"id":42})");
             },
         .code = 0,
         .out = {"42"},
         .err = {kProgress42}},
        {.name = "refused post",
         .arrange = [](FakeWorld& w) { w.http->answer(400, "bad data\n"); },
         .err = {"HTTP 400\nbad data\n"}},
        {.name = "refusal that echoes the token",
         .arrange = [](FakeWorld& w) { w.http->answer(401, "unknown token " + kToken); },
         .err = {"HTTP 401\nunknown token [token]"}},
        {.name = "transport detail that quotes the token",
         .arrange =
             [](FakeWorld& w) { w.http->fail(platform::IoError("proxy refused " + kToken)); },
         .err = {"request failed: proxy refused [token]"}},
        {.name = "refused post with a blank body",
         .arrange = [](FakeWorld& w) { w.http->answer(500, " \r\n"); },
         .err = {"HTTP 500"}},
        {.name = "accepted without an id",
         .arrange = [](FakeWorld& w) { w.http->answer(204, ""); },
         .err = {"response is missing execution id"}},
        {.name = "transport failure",
         .arrange = [](FakeWorld& w) { w.http->fail(platform::IoError("request timed out")); },
         .err = {"request failed: request timed out"}},
        {.name = "not an http address",
         .args = {"snapshot", "--data", "d", "--agent", "a", "--url", "ftp://t.example", "--token",
                  kToken},
         .err = {"invalid URL: unsupported scheme \"ftp\": ftp://t.example/api/v1/snapshots"},
         .requests = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row keeps the lines, requests and unused answers of one case out of
        // the next.
        FakeWorld world;
        c.arrange(world);
        RunResult r = run(world, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.requests.size(), c.requests);
    }
}

TEST(RestoreCommandTest, ChoosesTheVersionByIdTagsOrBoth) {
    struct Case {
        std::vector<std::string> extra;
        std::string body;
    };
    // A blank confirmation is left out of the body, yet " crm-staging " is sent with its spaces,
    // so the value is tested for blankness but not trimmed. "+0" is read as the number 0 and "-1"
    // is accepted. In the third row the tags come before versionId although the options were given
    // the other way round: the body has its own fixed order.
    const Case cases[] = {
        {{"--version-id", "1042", "--confirm-override", "crm-staging"},
         R"({"agent":"branch-01","targetDatasource":"crm-staging","versionId":1042,"confirmDatasource":"crm-staging"})"},
        {{"--tag", "env=qa"},
         R"({"agent":"branch-01","targetDatasource":"crm-staging","tags":{"env":"qa"}})"},
        {{"--version-id=-1", "--tag", "env=qa", "--confirm-override", "  "},
         R"({"agent":"branch-01","targetDatasource":"crm-staging","tags":{"env":"qa"},"versionId":-1})"},
        {{"--version-id", "+0", "--confirm-override", " crm-staging "},
         R"({"agent":"branch-01","targetDatasource":"crm-staging","versionId":0,"confirmDatasource":" crm-staging "})"},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        world.http->answer(202, R"({"id":42})");
        RunResult r = run(world, with(with(kRestore, c.extra), {"--no-wait"}));
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, Lines{"42"});
        EXPECT_EQ(r.err, Lines{kProgress42});
        ASSERT_EQ(r.requests.size(), 1u);
        EXPECT_EQ(r.requests[0].url, kBase + "/api/v1/restores");
        EXPECT_EQ(r.requests[0].body, c.body);
    }
}

TEST(RestoreCommandTest, TheConfirmationDemandBecomesAMessage) {
    struct Case {
        int status;
        std::string body;
        Lines err;
    };
    // The datasource in this test is " crm staging ", and the message repeats it with its outer
    // spaces. That is why there are two spaces after --confirm-override and one at the end.
    const std::string confirm =
        "Type the datasource name to confirm this overwrite. Re-run with --confirm-override  "
        "crm staging ";
    // The demand is recognised by its text anywhere in the body, whether or not the body is JSON,
    // and with status 400 as well as 409. The match is case-sensitive: the upper-case spelling is
    // reported like an ordinary refusal, and so is a 409 with an empty body.
    const Case cases[] = {
        {409, R"({"error":"restore-confirm-required"})", {confirm}},
        {400, "xx restore-confirm-required yy", {confirm}},
        {409,
         R"({"error":"RESTORE-CONFIRM-REQUIRED"})",
         {"HTTP 409\n{\"error\":\"RESTORE-CONFIRM-REQUIRED\"}"}},
        {409, "", {"HTTP 409"}},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        world.http->answer(c.status, c.body);
        RunResult r = run(world, {"restore", "--agent", "a", "--target-datasource", " crm staging ",
                                  "--tag", "env=qa", "--url", kBase, "--token", kToken});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.requests.size(), 1u);
    }
}

// The first poll already reports FAILED, which ends the wait with exit code 1. The progress link
// is printed a second time after the failure, and the id never reaches standard output.
TEST(RestoreCommandTest, WaitsForTheExecution) {
    FakeWorld world;
    world.http->answer(202, R"({"id":42})").answer(200, R"({"id":42,"status":"FAILED"})");
    RunResult r = run(world, with(kRestore, {"--version-id", "7"}));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, (Lines{kProgress42, "waiting for restore execution 42", "execution 42 FAILED",
                            kProgress42}));
}

// Neither row passes a token or an address, and the fake has no answer scripted. Getting the usage
// message and exit code 2, and not the missing-token failure with code 1, proves that the tag
// rules are checked first.
TEST(RestoreCommandTest, UsageErrorsComeBeforeTheTokenAndTheNetwork) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"restore", "--agent", "a", "--target-datasource", "t"},
         "--tag is required when --version-id is omitted"},
        {{"restore", "--agent", "a", "--target-datasource", "t", "--tag", "bad"},
         "tag must be name=value: bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        FakeWorld world;
        RunResult r = run(world, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.out.empty());
        // The whole of standard error is compared: the message must come first, followed directly
        // by every line of the restore help.
        Lines err = {c.message};
        err.insert(err.end(), kRestoreHelp.begin(), kRestoreHelp.end());
        EXPECT_EQ(r.err, err);  // the usage of "restore" follows the message
        EXPECT_TRUE(r.requests.empty());
    }
}

TEST(TorvekCliTest, UsageErrorsHelpAndVersion) {
    // firstOut is compared as a prefix of the first output line, firstErr as the entire first
    // error line. An empty string in either means that the stream must have no lines at all.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string firstOut;
        std::string firstErr;
    };
    // Help and version win over other problems on the line: "restore -h --tag bad" prints help
    // although the tag is malformed and required options are missing. Subcommand names are
    // case-sensitive, and --url belongs to the subcommands, so it is unknown in front of one.
    // --wait and --no-wait are two forms of one option and clash as a repetition.
    // 9223372036854775808 is one more than the largest 64-bit signed integer, so it gets the
    // message for numbers and not the one for malformed durations.
    const Case cases[] = {
        {{}, 2, "", "Missing required subcommand"},
        {{"--version"}, 0, "torvek 2.7.8", ""},
        {{"-V"}, 0, "torvek 2.7.8", ""},
        {{"snapshot", "-V"}, 0, "torvek 2.7.8", ""},
        {{"-V", "snapshot", "--data", "d", "--agent", "a", "--token", "t"}, 0, "torvek 2.7.8", ""},
        {{"--help"}, 0, "Usage: torvek [-hV] [COMMAND]", ""},
        {{"snapshot", "--help"},
         0,
         "Usage: torvek snapshot [-hV] [--[no-]wait] --agent=<agent>",
         ""},
        {{"restore", "-h", "--tag", "bad"}, 0, "Usage: torvek restore [-hV] [--[no-]wait]", ""},
        {{"SNAPSHOT"}, 2, "", "Unmatched argument at index 0: 'SNAPSHOT'"},
        {{"--url", "x", "snapshot"}, 2, "", "Unknown option: '--url'"},
        {{"snapshot", "--data", "a", "--data", "b", "--agent", "x"},
         2,
         "",
         "option '--data' (<data>) should be specified only once"},
        {{"snapshot", "--agent", "x"}, 2, "", "Missing required option: '--data=<data>'"},
        {{"snapshot", "--data", "d", "--agent", "a", "--no-wait", "--timeout", "soon"},
         2,
         "",
         "Invalid value for option '--timeout': invalid duration 'soon' (use 30s, 2m, 1h, 500ms, "
         "or PT30M)"},
        {{"snapshot", "--data", "d", "--agent", "a", "--timeout", "9223372036854775808s"},
         2,
         "",
         "Invalid value for option '--timeout': cannot convert '9223372036854775808s' to Duration "
         "(number too large: 9223372036854775808)"},
        {{"snapshot", "--data", "d", "--agent", "a", "--wait", "--no-wait"},
         2,
         "",
         "option '--wait' (<wait>) should be specified only once"},
        {{"snapshot", "--data", "d", "--agent", "a", "--tag", "=x"},
         2,
         "",
         "tag must be name=value: =x"},
        {{"restore", "--agent", "a", "--target-datasource", "t", "--version-id", "1.5"},
         2,
         "",
         "Invalid value for option '--version-id': '1.5' is not a long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        FakeWorld world;
        RunResult r = run(world, c.args);
        EXPECT_EQ(r.code, c.code);
        if (c.firstOut.empty()) {
            EXPECT_TRUE(r.out.empty());
        } else {
            ASSERT_FALSE(r.out.empty());
            // rfind with position 0 can match only at the start, so this is a test for a prefix;
            // the streamed line shows what was printed if it fails.
            EXPECT_EQ(r.out[0].rfind(c.firstOut, 0), 0u) << r.out[0];
        }
        if (c.firstErr.empty()) {
            EXPECT_TRUE(r.err.empty());
        } else {
            ASSERT_FALSE(r.err.empty());
            EXPECT_EQ(r.err[0], c.firstErr);
        }
        EXPECT_TRUE(r.requests.empty());
    }
}

// An argument may hold bytes that are not valid UTF-8. The messages that quote it must show a
// replacement character in place of such a byte, whether the text comes from the parser, from the
// tag check or from the reply to a refused restore.
TEST(TorvekCliTest, EveryLineIsUtf8ThoughAnArgumentHoldsAStrayByte) {
    // The three bytes are the UTF-8 form of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string refusal = {};  // the service's answer to the POST, when there is one
        int code;
        std::string firstErr;
    };
    // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that is cut off here
    // because the argument ends. Both must turn into exactly one replacement character, and in the
    // second row the closing quote after it must survive.
    const Case cases[] = {
        {.what = "a tag",
         .args = with(kSnapshot, {"--tag", "x\xFF"}),
         .code = 2,
         .firstErr = "tag must be name=value: x" + fffd},
        {.what = "an unknown option",
         .args = with(kSnapshot, {"--bogus\xC3"}),
         .code = 2,
         .firstErr = "Unknown option: '--bogus" + fffd + "'"},
        {.what = "the confirmation line",
         .args = {"restore", "--agent", "a", "--target-datasource", "crm\xFF", "--tag", "env=qa",
                  "--url", kBase, "--token", kToken},
         .refusal = R"({"error":"restore-confirm-required"})",
         .code = 1,
         .firstErr = "Type the datasource name to confirm this overwrite. Re-run with "
                     "--confirm-override crm" +
                     fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWorld world;
        // Scripted for every row, but only the restore gets as far as a reply that matters; the
        // other two rows end as usage errors with code 2.
        world.http->answer(409, c.refusal);
        RunResult r = run(world, c.args);
        EXPECT_EQ(r.code, c.code);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err[0], c.firstErr);
    }
}

TEST(TorvekCliTest, PrintsTheExactHelpOfEachCommand) {
    const struct {
        std::vector<std::string> args;
        // A reference is enough, because the help constants live at namespace scope and outlast
        // the table.
        const Lines& help;
    } cases[] = {
        {{"-h"}, kTopHelp},
        {{"--help"}, kTopHelp},
        {{"snapshot", "--help"}, kSnapshotHelp},
        {{"snapshot", "-h", "--tag", "bad"}, kSnapshotHelp},
        {{"restore", "--help"}, kRestoreHelp},
        {{"restore", "-h"}, kRestoreHelp},
    };
    // Unlike the table of usage errors, this compares every line of the help, so a change in
    // wrapping or in the order of options fails here. Both spellings of the help option must give
    // the same text, and a malformed tag after -h must not turn the run into an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        FakeWorld world;
        RunResult r = run(world, c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.help);
        EXPECT_TRUE(r.err.empty());
        EXPECT_TRUE(r.requests.empty());
    }
}

}  // namespace
}  // namespace torvek
