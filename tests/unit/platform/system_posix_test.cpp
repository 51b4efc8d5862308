/*
 * Tests the process services on POSIX: console writers, environment snapshot, clock and signal
 * handlers. The stream tests point the real descriptor 1 or 2 at a pipe or a device while a writer
 * is in use, then put it back. The environment test swaps the global environ in the same manner.
 * Handler tests run in child processes and report through exit codes, because signals and their
 * dispositions belong to the whole process.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/interruption.h"
#include "platform/system.h"
#include "thread_wait.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace {

using Factory = std::function<std::shared_ptr<base::LineWriter>()>;

struct StreamCase {
    const char* name;
    int fd;
    Factory make;
};

const std::vector<StreamCase>& streamCases() {
    static const std::vector<StreamCase> cases = {
        {"standard output", STDOUT_FILENO, platform::standardOutput},
        {"standard error", STDERR_FILENO, platform::standardError},
    };
    return cases;
}

// Points `fd` somewhere else for the life of the object.
class Redirect {
public:
    // The descriptor is duplicated before dup2 replaces it; the copy is what the destructor puts
    // back.
    Redirect(int fd, int target) : fd_(fd), saved_(::dup(fd)) { ::dup2(target, fd); }
    ~Redirect() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_;
    int saved_;
};

std::string readAll(int fd) {
    std::string out;
    char buffer[65536];
    ssize_t n;
    // read returns 0 only once every write end of the pipe is closed, so a write end left open
    // would keep this loop waiting.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

TEST(ConsoleStreams, WriteEachLineWholeWithTheLineEnd) {
    ASSERT_EQ(platform::kLineEnd, "\n");
    // Longer than a pipe holds, so the writer must carry on after partial writes.
    const std::string longLine(300'000, 'x');
    for (const auto& c : streamCases()) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string received;
        // The reader must run alongside the writer: with nobody emptying the pipe, the long line
        // would fill it and println would block for good.
        std::thread reader([&] { received = readAll(fds[0]); });
        {
            // Once fds[1] is closed below, the redirected descriptor is the only write end left.
            // Leaving this block restores the descriptor and so closes the pipe.
            Redirect redirect(c.fd, fds[1]);
            ::close(fds[1]);
            auto writer = c.make();
            writer->println("1001");
            writer->println("");
            writer->println("caf\xC3\xA9 \xE2\x9C\x93");
            writer->println("crm\xFF a\xC3");  // malformed: each sequence goes out as U+FFFD
            writer->println(longLine);
        }  // the last write end closes here, so the reader sees the end
        reader.join();
        ::close(fds[0]);
        // The stray FF and the cut-off C3 each become the three bytes EF BF BD, so the 7 bytes of
        // that line arrive as 11 plus the line end. The empty line still sends its line end.
        EXPECT_EQ(received, "1001\n\ncaf\xC3\xA9 \xE2\x9C\x93\ncrm\xEF\xBF\xBD a\xEF\xBF\xBD\n" +
                                longLine + "\n");
    }
}

TEST(ConsoleStreams, DropLinesSilentlyWhenTheyCannotBeWritten) {
    for (const auto& c : streamCases()) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);  // nobody reads: EPIPE, and SIGPIPE unless it is ignored
        {
            Redirect redirect(c.fd, fds[1]);
            auto writer = c.make();
            writer->println("dropped");
            // A second line shows that the writer can still be called after a failed write.
            writer->println("dropped too");
        }
        ::close(fds[1]);
        {
            // Duplicating a descriptor onto itself changes nothing; the object is here to save the
            // stream and bring it back after the close.
            Redirect saved(c.fd, c.fd);
            ::close(c.fd);  // EBADF
            c.make()->println("dropped");
        }
        int full = ::open("/dev/full", O_WRONLY);
        // Where the device does not exist this case is skipped.
        if (full >= 0) {  // ENOSPC
            Redirect redirect(c.fd, full);
            ::close(full);
            c.make()->println("dropped");
        }
    }
    // An unhandled SIGPIPE or an escaping exception would have kept the test from getting here.
    SUCCEED() << "still alive";
}

// The environment snapshot, with a made-up environ for the cases setenv cannot make.
TEST(ProcessEnvironment, IsAnExactCaseSnapshot) {
    // The rules shown: the first of two equal names wins, names differing in case are separate,
    // the value starts after the first '=' (WITH_EQUALS gives "a=b=c"), an empty value is kept,
    // and an entry without '=' is left out.
    std::vector<std::string> entries = {"TORVEK_URL=https://first",
                                        "torvek_token=lower",
                                        "TORVEK_URL=https://second",
                                        "WITH_EQUALS=a=b=c",
                                        "EMPTY=",
                                        "NO_EQUALS_SIGN"};
    std::vector<char*> fake;
    for (auto& e : entries) {
        // These pointers lead into the strings of entries, which must stay unchanged while environ
        // points here.
        fake.push_back(e.data());
    }
    // The list has no length; a null pointer ends it.
    fake.push_back(nullptr);
    char** saved = environ;
    environ = fake.data();
    auto env = platform::processEnvironment();
    // Restored before the checks, which then read only the snapshot.
    environ = saved;

    EXPECT_EQ(*env, (platform::Environment{{"TORVEK_URL", "https://first"},
                                           {"torvek_token", "lower"},
                                           {"WITH_EQUALS", "a=b=c"},
                                           {"EMPTY", ""}}));
    EXPECT_EQ(env->find("TORVEK_TOKEN"), env->end());
}

TEST(ProcessEnvironment, SeesTheRealEnvironment) {
    ASSERT_EQ(::setenv("TORVEK_PLATFORM_TEST_VAR", "v\xC3\xA4lue", 1), 0);
    auto env = platform::processEnvironment();
    ::unsetenv("TORVEK_PLATFORM_TEST_VAR");
    // The variable is already unset, so finding it proves that the snapshot keeps its own copy.
    auto it = env->find("TORVEK_PLATFORM_TEST_VAR");
    ASSERT_NE(it, env->end());
    EXPECT_EQ(it->second, "v\xC3\xA4lue");
}

TEST(SystemClock, FollowsTheRealTimeClock) {
    timespec before{};
    ::clock_gettime(CLOCK_REALTIME, &before);
    base::Instant now = platform::systemClock()->instant();
    // Only whole seconds are compared: the clock was read earlier, so its second is a lower bound.
    EXPECT_GE(now.seconds, before.tv_sec);
    EXPECT_GE(now.nanos, 0);
    EXPECT_LT(now.nanos, 1'000'000'000);
}

// Returns the current handler of a signal; the null new action makes sigaction only report, not
// change.
void (*disposition(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// Each signal in a process of its own: the first one changes the process for good.
TEST(InterruptHandlers, FirstSignalSetsTheFlagAndRestoresTheDefaultAction) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                platform::installInterruptHandlers();
                if (disposition(SIGPIPE) != SIG_IGN || disposition(SIGINT) == SIG_DFL) {
                    // Exit code 3 means that the handlers were not installed as expected; 4 means
                    // that the signal left the flag unset or a default action unrestored.
                    _exit(3);
                }
                ::raise(sig);
                bool restored = disposition(SIGINT) == SIG_DFL && disposition(SIGTERM) == SIG_DFL;
                _exit(platform::isInterrupted() && restored ? 0 : 4);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The first SIGINT is taken by the handler, which restores the default action; the second then
// kills the child. Reaching _exit(0) would fail the test.
TEST(InterruptHandlers, SecondSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            platform::installInterruptHandlers();
            ::raise(SIGINT);
            ::raise(SIGINT);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(InterruptHandlers, SignalEndsASleepAtOnce) {
    EXPECT_EXIT(
        {
            ::alarm(60);  // a watchdog: without the wake-up the sleep would last the hour
            platform::installInterruptHandlers();
            // The signal comes once the sleep waits, so it is the wait that the signal ends.
            std::thread signaller([main = testsupport::currentThreadId()] {
                // main was captured while the main thread built the lambda, so it names the
                // sleeping thread and not this one.
                testsupport::waitUntilBlockedInWait(main);
                ::kill(::getpid(), SIGINT);
            });
            int code = 5;
            try {
                platform::defaultSleeper()->sleep(base::Duration::ofHours(1));
            } catch (const platform::Interrupted&) {
                // Code 5 is left when the sleep returns normally, 6 when it throws but leaves the
                // flag set. If the alarm fires, the child dies by a signal, which fails the test
                // as well.
                code = platform::isInterrupted() ? 6 : 0;
            }
            signaller.join();
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
