/*
 * Checks the default sleeper against the interruption flag that it polls and consumes. The flag is
 * shared by the whole process: one thread sets it and a sleep in another ends with Interrupted,
 * which also clears it. The fixture therefore clears the flag around each of its tests, so that
 * none inherits a set flag from another. The cases cover the conversion of the duration, a flag
 * set before the sleep, and a flag set while the sleep is waiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "platform/interruption.h"
#include "platform/system.h"
#include "thread_wait.h"

namespace {

using base::Duration;

class DefaultSleeperTest : public ::testing::Test {
protected:
    void SetUp() override { platform::clearInterrupted(); }
    void TearDown() override { platform::clearInterrupted(); }

    std::shared_ptr<platform::Sleeper> sleeper_ = platform::defaultSleeper();
};

struct SleepCase {
    std::string name;
    Duration duration;
    // The text also picks the exception type: "long overflow" expects base::ArithmeticError, any
    // other message std::invalid_argument.
    std::optional<std::string> failure;  // the message, when the sleep must fail
};

// The fraction is cut off toward zero before the sign is checked: -500'000 ns becomes 0 ms and
// passes, while -1'500'000 ns becomes -1 ms and fails. The overflow case is the first whole second
// that does not fit: 9'223'372'036'854'776 s is 9'223'372'036'854'776'000 ms, 193 above INT64_MAX.
TEST_F(DefaultSleeperTest, ConvertsToWholeMillisecondsBeforeSleeping) {
    const std::vector<SleepCase> cases = {
        {"zero", Duration{}, std::nullopt},
        {"plus half a millisecond", Duration::ofNanos(500'000), std::nullopt},
        {"minus half a millisecond", Duration::ofNanos(-500'000), std::nullopt},
        {"1.9 milliseconds", Duration::ofNanos(1'900'000), std::nullopt},
        {"minus one millisecond", Duration::ofMillis(-1), "timeout value is negative"},
        {"minus 1.5 milliseconds", Duration::ofNanos(-1'500'000), "timeout value is negative"},
        {"seconds times 1000 overflow", Duration::ofSeconds(9'223'372'036'854'776LL),
         "long overflow"},
        {"most negative seconds", Duration::ofSeconds(INT64_MIN), "long overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.failure) {
            EXPECT_NO_THROW(sleeper_->sleep(c.duration));
        } else if (*c.failure == "long overflow") {
            try {
                sleeper_->sleep(c.duration);
                ADD_FAILURE() << "no failure";
            } catch (const base::ArithmeticError& e) {
                EXPECT_STREQ(e.what(), "long overflow");
            }
        } else {
            try {
                sleeper_->sleep(c.duration);
                ADD_FAILURE() << "no failure";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.failure->c_str());
            }
        }
    }
}

TEST_F(DefaultSleeperTest, FlagAlreadySetFailsAndClearsIt) {
    // Zero and half a millisecond both come to a 0 ms wait, yet the flag must still be noticed;
    // the hour shows that no waiting comes first.
    for (Duration d : {Duration{}, Duration::ofNanos(500'000), Duration::ofHours(1)}) {
        SCOPED_TRACE(d.seconds);
        platform::setInterrupted();
        EXPECT_THROW(sleeper_->sleep(d), platform::Interrupted);
        EXPECT_FALSE(platform::isInterrupted());
    }
}

TEST_F(DefaultSleeperTest, NegativeDurationFailsBeforeLookingAtTheFlag) {
    platform::setInterrupted();
    EXPECT_THROW(sleeper_->sleep(Duration::ofMillis(-1)), std::invalid_argument);
    // The argument check comes first, so the flag is not consumed and a later sleep can still see
    // it.
    EXPECT_TRUE(platform::isInterrupted());
}

TEST_F(DefaultSleeperTest, FlagSetDuringALongSleepEndsIt) {
    std::promise<bool> outcome;
    auto ended = outcome.get_future();
    // Zero means that the thread has not yet published its id.
    std::atomic<std::uint64_t> sleeper{0};
    std::thread sleeping([this, &outcome, &sleeper] {
        sleeper = testsupport::currentThreadId();
        try {
            sleeper_->sleep(Duration::ofHours(1));
            outcome.set_value(false);
        } catch (const platform::Interrupted&) {
            outcome.set_value(true);
        }
    });
    while (sleeper == 0) {
        std::this_thread::yield();
    }
    // Past the check before the wait, so that it is the wait that the flag must end.
    testsupport::waitUntilBlockedInWait(sleeper);
    platform::setInterrupted();
    // A watchdog, not a speed goal: without the wake-up the sleep would last the hour.
    if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        sleeping.detach();
        FAIL() << "the sleep did not end";
    }
    sleeping.join();
    EXPECT_TRUE(ended.get());
    // The sleeping thread consumed the flag when it threw, although this thread had set it.
    EXPECT_FALSE(platform::isInterrupted());
}

TEST_F(DefaultSleeperTest, SleepsNormallyAfterAnInterruptedSleep) {
    platform::setInterrupted();
    EXPECT_THROW(sleeper_->sleep(Duration::ofMillis(1)), platform::Interrupted);
    EXPECT_NO_THROW(sleeper_->sleep(Duration::ofMillis(2)));
}

TEST(InterruptionFlag, ClearTellsWhetherItWasSet) {
    // There is no fixture here, so the test makes its own known starting state.
    platform::clearInterrupted();
    EXPECT_FALSE(platform::isInterrupted());
    platform::setInterrupted();
    EXPECT_TRUE(platform::isInterrupted());
    EXPECT_TRUE(platform::clearInterrupted());
    EXPECT_FALSE(platform::isInterrupted());
    EXPECT_FALSE(platform::clearInterrupted());
}

}  // namespace
