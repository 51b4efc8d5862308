/*
 * Supplies wall-clock time, interruptible sleep, the environment and line output through POSIX
 * calls. The factories at the end hand out each service behind its interface; the two for the
 * streams first have SIGPIPE ignored, so that writing to a closed pipe returns an error and costs
 * only the line. The sleeper times itself on the monotonic clock and waits in poll on the
 * interruption pipe, sharing the flag and the pipe with the process's other waits.
 */
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/interruption.h"
#include "platform/interruption_posix.h"
#include "platform/system.h"

extern char** environ;

namespace platform {

const std::string_view kLineEnd = "\n";

namespace {

using base::kNanosPerMilli;
using base::kNanosPerSecond;

class SystemClock final : public Clock {
public:
    base::Instant instant() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return base::Instant{static_cast<std::int64_t>(ts.tv_sec),
                             static_cast<std::int32_t>(ts.tv_nsec)};
    }
};

// Counts from an arbitrary start, so only differences between two readings mean anything. Setting
// the system time does not make it jump.
std::int64_t monotonicNanos() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

class DefaultSleeper final : public Sleeper {
public:
    void sleep(base::Duration duration) override {
        std::int64_t millis = duration.toMillis();
        if (millis < 0) {
            throw std::invalid_argument("timeout value is negative");
        }
        // Comes before the zero test, so even a sleep of 0 reports a flag that is already set.
        throwIfInterrupted();
        if (millis == 0) {
            return;
        }
        // Both sums below saturate instead of overflowing: above 9,223,372,036,854 ms the product
        // would not fit, and the deadline is tested by subtraction before the addition is made.
        constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();
        std::int64_t nanos =
            millis > kMaxNanos / kNanosPerMilli ? kMaxNanos : millis * kNanosPerMilli;
        std::int64_t start = monotonicNanos();
        std::int64_t deadline = start > kMaxNanos - nanos ? kMaxNanos : start + nanos;

        int fd = posix::interruptFd();
        for (;;) {
            // Checked before each wait: a drained wake-up byte may belong to a flag set since.
            throwIfInterrupted();
            // Taken afresh from the fixed deadline each round, so signals and stale wake-ups do
            // not lengthen the sleep.
            std::int64_t remaining = deadline - monotonicNanos();
            if (remaining <= 0) {
                break;
            }
            // Rounded up, so the last round does not wake a fraction early and spin.
            std::int64_t waitMillis = (remaining + kNanosPerMilli - 1) / kNanosPerMilli;
            // INT_MAX milliseconds is about 24.8 days; a longer sleep takes several rounds.
            int timeout = waitMillis > INT_MAX ? INT_MAX : static_cast<int>(waitMillis);
            pollfd pfd{fd, POLLIN, 0};
            // Without a pipe, poll gets no descriptors and serves as a plain timer.
            int ready = ::poll(&pfd, fd >= 0 ? 1 : 0, timeout);
            if (ready > 0) {
                posix::drainInterruptFd();  // a stale wake-up of a flag already cleared
            } else if (ready < 0 && errno != EINTR) {
                // poll itself failed (out of memory): wait in short steps and keep watching the
                // flag
                timespec step{0, 10 * kNanosPerMilli};
                ::nanosleep(&step, nullptr);
            }
        }
        throwIfInterrupted();
    }
};

class FdLineWriter final : public base::LineWriter {
public:
    // The descriptor is borrowed: this class does not close it.
    explicit FdLineWriter(int fd) : fd_(fd) {}

protected:
    void writeLine(std::string_view line) override {
        // Text and line end share one buffer, so a line normally goes out in a single write.
        std::string whole;
        whole.reserve(line.size() + kLineEnd.size());
        whole.append(line).append(kLineEnd);
        const char* data = whole.data();
        std::size_t left = whole.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, data, left);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;  // closed pipe, full disk, closed descriptor: the line is dropped
            }
            // write may take only part of the data; the next round sends the rest.
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
};

}  // namespace

std::shared_ptr<Clock> systemClock() {
    return std::make_shared<SystemClock>();
}

std::shared_ptr<Sleeper> defaultSleeper() {
    return std::make_shared<DefaultSleeper>();
}

std::shared_ptr<const Environment> processEnvironment() {
    auto env = std::make_shared<Environment>();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
        std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        env->emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return env;
}

std::shared_ptr<base::LineWriter> standardOutput() {
    posix::ignoreSigpipe();
    return std::make_shared<FdLineWriter>(STDOUT_FILENO);
}

std::shared_ptr<base::LineWriter> standardError() {
    posix::ignoreSigpipe();
    return std::make_shared<FdLineWriter>(STDERR_FILENO);
}

}  // namespace platform
