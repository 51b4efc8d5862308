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
const std::string kAgain = "you can watch progress at " + kLink;

std::string execution(std::optional<std::string> status, std::int64_t id = 42) {
    std::string body = "{\"id\":" + std::to_string(id);
    if (status) body += ",\"status\":\"" + *status + "\"";
    return body + "}";
}

struct WaitCase {
    std::string name;
    std::vector<std::string> answers;  // poll bodies, the last one repeating
    Duration timeout;
    Duration pollInterval;
    int result;
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::size_t polls;
};

TEST(ExecutionWaiterTest, PollsUntilATerminalStatusOrTheDeadline) {
    const Duration second = Duration::ofSeconds(1);
    // The fake clock moves on one second at every reading: the deadline is read first.
    const WaitCase cases[] = {
        {"success at once",
         {execution("SUCCESS")},
         Duration::ofSeconds(60),
         second,
         0,
         {"42"},
         {},
         1},
        {"several polls",
         {execution("QUEUED"), execution("RUNNING"), execution("SUCCESS")},
         Duration::ofSeconds(60),
         second,
         0,
         {"42"},
         {},
         3},
        {"failed",
         {execution("FAILED")},
         Duration::ofSeconds(60),
         second,
         1,
         {},
         {"execution 42 FAILED", kAgain},
         1},
        {"skipped",
         {execution("RUNNING"), execution("SKIPPED")},
         Duration::ofSeconds(60),
         second,
         1,
         {},
         {"execution 42 SKIPPED", kAgain},
         2},
        {"zero time-out polls once",
         {execution("RUNNING")},
         Duration(),
         second,
         1,
         {},
         {"timed out waiting for execution 42 (last status: RUNNING)", kAgain},
         1},
        {"negative time-out polls once",
         {execution("RUNNING")},
         Duration::ofSeconds(-5),
         second,
         1,
         {},
         {"timed out waiting for execution 42 (last status: RUNNING)", kAgain},
         1},
        {"absent status is unknown",
         {execution(std::nullopt)},
         Duration(),
         second,
         1,
         {},
         {"timed out waiting for execution 42 (last status: unknown)", kAgain},
         1},
        {"empty status is unknown",
         {execution("")},
         Duration(),
         second,
         1,
         {},
         {"timed out waiting for execution 42 (last status: unknown)", kAgain},
         1},
        {"status compared exactly",
         {execution("success")},
         Duration::ofSeconds(2),
         second,
         1,
         {},
         {"timed out waiting for execution 42 (last status: success)", kAgain},
         2},
        {"spaces kept",
         {execution(" SUCCESS ")},
         Duration(),
         second,
         1,
         {},
         {"timed out waiting for execution 42 (last status:  SUCCESS )", kAgain},
         1},
        {"blank status written as received",
         {execution("  ")},
         Duration(),
         second,
         1,
         {},
         {"timed out waiting for execution 42 (last status:   )", kAgain},
         1},
        {"success after the deadline still succeeds",
         {execution("RUNNING"), execution("SUCCESS")},
         Duration::ofSeconds(2),
         second,
         0,
         {"42"},
         {},
         2},
        {"another id in the answer changes nothing",
         {execution("SUCCESS", 7)},
         Duration::ofSeconds(60),
         second,
         0,
         {"42"},
         {},
         1},
        {"negative interval never needed",
         {execution("FAILED")},
         Duration::ofSeconds(60),
         Duration::ofMillis(-5),
         1,
         {},
         {"execution 42 FAILED", kAgain},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
        EXPECT_EQ(world.sleeper->pauses.size(), c.polls - 1);
        for (const auto& pause : world.sleeper->pauses) EXPECT_EQ(pause, c.pollInterval);
        for (const auto& request : world.http->requests) {
            EXPECT_EQ(request.url, "https://t.example/api/v1/executions/42");
        }
    }
}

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
    const Case cases[] = {
        {"a refused poll",
         [](FakeWorld& w) { w.http->answer(200, execution("RUNNING")).answer(503, "busy"); },
         Duration::ofSeconds(60), "HTTP 503\nbusy"},
        {"a poll that cannot be read", [](FakeWorld& w) { w.http->answer(200, "{"); },
         Duration::ofSeconds(60), "unable to parse execution response"},
        {"an interrupted pause",
         [](FakeWorld& w) {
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
    waiter.printWatchUrlAgain("");
    waiter.printWatchUrlAgain("   ");
    waiter.printWatchUrlAgain(kLink);
    EXPECT_EQ(world.err->lines, std::vector<std::string>{kAgain});
}

}  // namespace
}  // namespace torvek
