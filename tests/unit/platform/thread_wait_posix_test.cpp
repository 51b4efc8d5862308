/*
 * Finds out through Linux's /proc whether another thread is blocked in a waiting system call, and
 * polls that until it is. The test checks both answers, with a spinning thread and one held in
 * poll.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "thread_wait.h"

namespace testsupport {

std::uint64_t currentThreadId() {
    // The kernel's thread id is needed, since it names the directory under /proc/self/task.
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

namespace {

// /proc/self/task/<tid>/syscall names the system call a thread is blocked in; "running" when it
// runs.
bool isBlockedInWait(std::uint64_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    // "running" is not a number, so reading fails; so does a file that cannot be opened. Both
    // count as not waiting.
    if (!(file >> number)) {
        return false;
    }
    // Futex waits are not listed, so a thread blocked on a mutex or condition variable does not
    // count.
    for (long waiting : {SYS_poll, SYS_ppoll, SYS_select, SYS_pselect6, SYS_epoll_wait,
                         SYS_epoll_pwait, SYS_nanosleep, SYS_clock_nanosleep}) {
        if (number == waiting) {
            return true;
        }
    }
    return false;
}

}  // namespace

void waitUntilBlockedInWait(std::uint64_t thread) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!isBlockedInWait(thread)) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the thread never waited";
        std::this_thread::yield();
    }
}

}  // namespace testsupport

namespace {

TEST(ThreadWait, TellsAThreadInPollFromARunningOne) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<std::uint64_t> id{0};
    std::atomic<bool> stop{false};
    std::thread spinning([&] {
        id = testsupport::currentThreadId();
        while (!stop) {
        }
    });
    while (id == 0) {
    }
    EXPECT_FALSE(testsupport::isBlockedInWait(id));
    stop = true;
    spinning.join();

    // Reset first, or the loop below would pass with the finished thread's id.
    id = 0;
    std::thread polling([&] {
        id = testsupport::currentThreadId();
        pollfd p{fds[0], POLLIN, 0};
        ::poll(&p, 1, -1);
    });
    while (id == 0) {
    }
    testsupport::waitUntilBlockedInWait(id);
    // The byte ends the poll, which has no time-out.
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
    polling.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
