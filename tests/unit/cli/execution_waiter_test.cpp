/*
 * Checks the waiter that polls one execution until it reaches a terminal status or a deadline
 * passes, judging it by return code, printed lines, requests and pauses. Each polling test queues
 * HTTP answers on a FakeWorld before await runs, then hands the world's HTTP client to the API
 * client and its other parts to the waiter through deps(). Outcomes fall into two groups: a
 * returned code, where failure and time-out also print to the error writer, and an exception,
 * where both writers stay empty.
 */
#include "cli/wait/execution_waiter.h"

#include <gtest/gtest.h>

#include "cli/cli_exception.h"
#include "fixtures.h"
#include "platform/interruption.h"

namespace torvek {
namespace {

using base::Duration;
using testsupport::FakeWorld;

const std::string kLink = "https://t.example/app/flows/execution/42";
// The last error line expected after a failed or timed-out wait. It is built from kLink at
// start-up, so kLink has to stay defined above it.
const std::string kAgain = "you can watch progress at " + kLink;

// Builds a poll body such as {"id":42,"status":"RUNNING"}. std::nullopt leaves the status member
// out, while an empty string writes it as "", and the cases need both forms. The text is not
// escaped, so a status holding a quote would give broken JSON.
std::string execution(std::optional<std::string> status, std::int64_t id = 42) {
    std::string body = "{\"id\":" + std::to_string(id);
    if (status) body += ",\"status\":\"" + *status + "\"";
    return body + "}";
}

// One wait and what it should leave behind. The defaults stand for a 60-second wait that ends with
// code 0 after one poll. Designated initializers must follow the order of these fields.
struct WaitCase {
    std::string name;
    std::vector<std::string> answers;  // poll bodies, the last one repeating
    Duration timeout = Duration::ofSeconds(60);
    Duration pollInterval = Duration::ofSeconds(1);
    int result = 0;
    std::vector<std::string> out = {};
    std::vector<std::string> err = {};
    std::size_t polls = 1;
};

// With a time-out of 2 seconds starting at t, the deadline is t+2. The reading after the first
// poll is t+1, so the waiter pauses and polls again; the next reading is t+2, which already counts
// as too late. That makes the two polls of "status compared exactly". The status is judged before
// the clock, so even a negative time-out gets one poll.
TEST(ExecutionWaiterTest, PollsUntilATerminalStatusOrTheDeadline) {
    // The fake clock moves on one second at every reading: the deadline is read first.
    const WaitCase cases[] = {
        {.name = "success at once", .answers = {execution("SUCCESS")}, .out = {"42"}},
        {.name = "several polls",
         .answers = {execution("QUEUED"), execution("RUNNING"), execution("SUCCESS")},
         .out = {"42"},
         .polls = 3},
        {.name = "failed",
         .answers = {execution("FAILED")},
         .result = 1,
         .err = {"execution 42 FAILED", kAgain}},
        {.name = "skipped",
         .answers = {execution("RUNNING"), execution("SKIPPED")},
         .result = 1,
         .err = {"execution 42 SKIPPED", kAgain},
         .polls = 2},
        {.name = "zero time-out polls once",
         .answers = {execution("RUNNING")},
         .timeout = Duration(),
         .result = 1,
         .err = {"timed out waiting for execution 42 (last status: RUNNING)", kAgain}},
        {.name = "negative time-out polls once",
         .answers = {execution("RUNNING")},
         .timeout = Duration::ofSeconds(-5),
         .result = 1,
         .err = {"timed out waiting for execution 42 (last status: RUNNING)", kAgain}},
        {.name = "absent status is unknown",
         .answers = {execution(std::nullopt)},
         .timeout = Duration(),
         .result = 1,
         .err = {"timed out waiting for execution 42 (last status: unknown)", kAgain}},
        {.name = "empty status is unknown",
         .answers = {execution("")},
         .timeout = Duration(),
         .result = 1,
         .err = {"timed out waiting for execution 42 (last status: unknown)", kAgain}},
        {.name = "status compared exactly",
         .answers = {execution("success")},
         .timeout = Duration::ofSeconds(2),
         .result = 1,
         .err = {"timed out waiting for execution 42 (last status: success)", kAgain},
         .polls = 2},
        {.name = "spaces kept",
         .answers = {execution(" SUCCESS ")},
         .timeout = Duration(),
         .result = 1,
         .err = {"timed out waiting for execution 42 (last status:  SUCCESS )", kAgain}},
        {.name = "blank status written as received",
         .answers = {execution("  ")},
         .timeout = Duration(),
         .result = 1,
         .err = {"timed out waiting for execution 42 (last status:   )", kAgain}},
        {.name = "success after the deadline still succeeds",
         .answers = {execution("RUNNING"), execution("SUCCESS")},
         .timeout = Duration::ofSeconds(2),
         .out = {"42"},
         .polls = 2},
        {.name = "another id in the answer changes nothing",
         .answers = {execution("SUCCESS", 7)},
         .out = {"42"}},
        {.name = "negative interval never needed",
         .answers = {execution("FAILED")},
         .pollInterval = Duration::ofMillis(-5),
         .result = 1,
         .err = {"execution 42 FAILED", kAgain}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests, pauses and printed lines add up in a world, so each case needs a new one.
        FakeWorld world;
        for (const auto& body : c.answers) world.http->answer(200, body);
        CliDependencies deps = world.deps();
        api::JsonMapper mapper;
        api::TorvekApiClient client(world.http, mapper, "https://t.example", "tok");
        EXPECT_EQ(ExecutionWaiter(client, deps).await(42, c.timeout, c.pollInterval, kLink),
                  c.result);
        EXPECT_EQ(world.out->lines, c.out);
        EXPECT_EQ(world.err->lines, c.err);
        EXPECT_EQ(world.http->requests.size(), c.polls);
        // Pauses lie between polls, so 3 polls give 2 pauses. A case must expect at least 1 poll,
        // or this unsigned subtraction would wrap around.
        EXPECT_EQ(world.sleeper->pauses.size(), c.polls - 1);
        for (const auto& pause : world.sleeper->pauses) EXPECT_EQ(pause, c.pollInterval);
        for (const auto& request : world.http->requests) {
            // The id asked for stays the one given to await, even where the answer carries id 7.
            EXPECT_EQ(request.url, "https://t.example/api/v1/executions/42");
        }
    }
}

// The single reading is the one that sets the deadline: a terminal status ends the wait before the
// clock is looked at again.
TEST(ExecutionWaiterTest, SuccessAtTheFirstPollReadsTheClockOnce) {
    FakeWorld world;
    world.http->answer(200, execution("SUCCESS"));
    CliDependencies deps = world.deps();
    api::JsonMapper mapper;
    api::TorvekApiClient client(world.http, mapper, "https://t.example", "tok");
    ExecutionWaiter(client, deps).await(42, Duration::ofSeconds(60), Duration::ofSeconds(1), kLink);
    EXPECT_EQ(world.clock->readings, 1);
    EXPECT_TRUE(world.sleeper->pauses.empty());
}

// Gives a text of its own when nothing is thrown, so a missing exception shows up as a mismatch of
// messages. Something not derived from std::exception passes through to the test framework.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(ExecutionWaiterTest, FailuresEndTheWaitWithoutTheProgressLineAgain) {
    api::JsonMapper mapper;
    struct Case {
        std::string name;
        std::function<void(FakeWorld&)> arrange;
        Duration timeout;
        std::string message;
    };
    // The last two cases queue a SUCCESS that would end the wait normally, so their exception has
    // to come from working out the deadline: the sum either passes the largest Instant or
    // overflows 64 bits.
    const Case cases[] = {
        {"a refused poll",
         [](FakeWorld& w) { w.http->answer(200, execution("RUNNING")).answer(503, "busy"); },
         Duration::ofSeconds(60), "HTTP 503\nbusy"},
        {"a poll that cannot be read", [](FakeWorld& w) { w.http->answer(200, "{"); },
         Duration::ofSeconds(60), "unable to parse execution response"},
        {"an interrupted pause",
         [](FakeWorld& w) {
             // RUNNING carries the waiter past the first poll and into the pause, where the
             // sleeper throws.
             w.http->answer(200, execution("RUNNING"));
             w.sleeper->onSleep = [](Duration) { throw platform::Interrupted(); };
         },
         Duration::ofSeconds(60), "interrupted"},
        {"a sleeper that refuses the interval",
         [](FakeWorld& w) {
             w.http->answer(200, execution("RUNNING"));
             w.sleeper->onSleep = [](Duration) {
                 throw std::invalid_argument("timeout value is negative");
             };
         },
         Duration::ofSeconds(60), "timeout value is negative"},
        {"a deadline beyond the instants",
         [](FakeWorld& w) { w.http->answer(200, execution("SUCCESS")); },
         Duration::ofSeconds(base::Instant::kMaxSecond),
         "Instant exceeds minimum or maximum instant"},
        {"a deadline whose seconds overflow",
         [](FakeWorld& w) { w.http->answer(200, execution("SUCCESS")); },
         Duration::ofSeconds(INT64_MAX), "long overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        c.arrange(world);
        CliDependencies deps = world.deps();
        api::TorvekApiClient client(world.http, mapper, "https://t.example", "tok");
        EXPECT_EQ(
            failureOf([&] {
                ExecutionWaiter(client, deps).await(42, c.timeout, Duration::ofSeconds(1), kLink);
            }),
            c.message);
        // The waiter lets the exception out without writing a line, which leaves the reporting to
        // its caller.
        EXPECT_TRUE(world.err->lines.empty());
        EXPECT_TRUE(world.out->lines.empty());
    }
    // The interrupted pause leaves the flag set for whoever looks next.
    EXPECT_TRUE(platform::clearInterrupted());
}

TEST(ExecutionWaiterTest, PrintWatchUrlAgainSkipsABlankLink) {
    FakeWorld world;
    CliDependencies deps = world.deps();
    api::JsonMapper mapper;
    api::TorvekApiClient client(world.http, mapper, "", "tok");
    ExecutionWaiter waiter(client, deps);
    // A link of spaces counts as blank just like an empty one, so three calls leave a single line.
    waiter.printWatchUrlAgain("");
    waiter.printWatchUrlAgain("   ");
    waiter.printWatchUrlAgain(kLink);
    EXPECT_EQ(world.err->lines, std::vector<std::string>{kAgain});
}

}  // namespace
}  // namespace torvek
