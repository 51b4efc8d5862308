/*
 * Takes the Win32 thread id and replaces watching the thread by a fixed pause.
 */
#include <windows.h>

#include <chrono>
#include <thread>

#include "thread_wait.h"

namespace testsupport {

std::uint64_t currentThreadId() {
    return GetCurrentThreadId();
}

void waitUntilBlockedInWait(std::uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace testsupport
