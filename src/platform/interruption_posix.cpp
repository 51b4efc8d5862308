#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/interruption.h"
#include "platform/interruption_posix.h"

namespace platform {
namespace {

std::atomic<bool> gInterrupted{false};
// The signal handler reads these, so they are lock-free atomics set once.
std::atomic<int> gPipeRead{-1};
std::atomic<int> gPipeWrite{-1};
std::once_flag gPipeOnce;

void makePipe() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return;  // no wake-ups then; the flag still works for checks between waits
    }
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    gPipeRead.store(fds[0]);
    gPipeWrite.store(fds[1]);
}

void ensurePipe() {
    std::call_once(gPipeOnce, makePipe);
}

// Async-signal-safe: an atomic store and a write. A full pipe already wakes every waiter.
void wake() {
    int fd = gPipeWrite.load();
    if (fd >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
}

void onSignal(int) {
    int savedErrno = errno;
    gInterrupted.store(true);
    wake();
    // A second Ctrl-C (or SIGTERM) then ends the process at once.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGTERM, &dfl, nullptr);
    errno = savedErrno;
}

}  // namespace

void installInterruptHandlers() {
    ensurePipe();
    posix::ignoreSigpipe();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool isInterrupted() {
    return gInterrupted.load();
}

void setInterrupted() {
    ensurePipe();
    gInterrupted.store(true);
    wake();
}

bool clearInterrupted() {
    bool was = gInterrupted.exchange(false);
    posix::drainInterruptFd();
    return was;
}

namespace posix {

int interruptFd() {
    ensurePipe();
    return gPipeRead.load();
}

void drainInterruptFd() {
    int fd = interruptFd();
    if (fd < 0) {
        return;
    }
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

void ignoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace posix
}  // namespace platform
