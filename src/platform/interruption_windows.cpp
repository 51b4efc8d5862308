// The interruption flag on Windows: console control events set it and signal an event that the
// sleeper and the HTTP transport wait on.
#include "platform/interruption.h"

#include <windows.h>

#include <atomic>

#include "platform/interruption_windows.h"

namespace platform {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    setInterrupted();
    // Without our handler the next Ctrl-C reaches the default one, which ends the process.
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    return TRUE;
}

}  // namespace

HANDLE windows::interruptionEvent() {
    // Created on first use; the handle lives as long as the process.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void installInterruptHandlers() {
    // The control handler runs on a thread of its own; create the event before it can be needed.
    windows::interruptionEvent();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool isInterrupted() {
    return interrupted.load();
}

void setInterrupted() {
    interrupted.store(true);
    SetEvent(windows::interruptionEvent());
}

bool clearInterrupted() {
    // Flag first: a Ctrl-C between the two calls leaves the flag set, which every wait checks
    // before it blocks, rather than a signalled event with a cleared flag.
    const bool was = interrupted.exchange(false);
    ResetEvent(windows::interruptionEvent());
    return was;
}

}  // namespace platform
