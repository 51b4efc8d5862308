#pragma once

#include <windows.h>

namespace platform::windows {

// A manual-reset event that is signalled while the interruption flag is set, so that a wait can
// end as soon as the user presses Ctrl-C. Valid for the life of the process.
HANDLE interruptionEvent();

}  // namespace platform::windows
