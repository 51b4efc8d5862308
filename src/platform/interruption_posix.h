#pragma once

// POSIX internals of the interruption flag, for the waits in this folder (sleeper, transport).

namespace platform::posix {

// Read end of the self-pipe (non-blocking). It becomes readable when the flag is set; a wait
// polls it next to its own descriptors so Ctrl-C ends the wait at once. A byte may be left over
// from a flag that has since been cleared, so a waiter that wakes on it checks isInterrupted()
// and, when the flag is clear, drains the pipe and waits on.
int interruptFd();
void drainInterruptFd();

// A write to a closed pipe or socket must fail with EPIPE instead of ending the process.
void ignoreSigpipe();

}  // namespace platform::posix
