#pragma once

// Lets a test act after another thread has entered a blocking wait, so that a test of
// "interrupted while waiting" does not pass through the check made before the wait instead.

#include <cstdint>

namespace testsupport {

// The system's id of the calling thread.
std::uint64_t currentThreadId();

// Returns once that thread of this process is blocked in the system, waiting for a descriptor
// or a time-out; fails the test after a minute. On POSIX this is read off the system. Windows
// tells a thread's state only through its process list, where wine shows every thread as
// running, so there it is a pause long past the other thread's first steps: the order is then
// very likely, not proven.
void waitUntilBlockedInWait(std::uint64_t thread);

}  // namespace testsupport
