// Process services on Windows: console streams, environment, clock and sleeper.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/interruption.h"
#include "platform/interruption_windows.h"
#include "platform/system.h"
#include "platform/utf16_windows.h"

namespace platform {

// The extern declaration in system.h gives this constant external linkage; a namespace-scope const
// is otherwise private to its source file.
const std::string_view kLineEnd = "\r\n";

namespace {

// Looks the handle up on every line, so that a handle replaced with SetStdHandle is honoured.
class StandardStream : public base::LineWriter {
public:
    // `which` is a STD_ constant such as STD_OUTPUT_HANDLE, not a handle, and is resolved when a
    // line is written.
    explicit StandardStream(DWORD which) : which_(which) {}

protected:
    void writeLine(std::string_view line) override {
        const HANDLE handle = GetStdHandle(which_);
        // A process may have no such stream, for example one started without a console; the line
        // is then dropped.
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            return;
        }
        std::string text;
        text.reserve(line.size() + kLineEnd.size());
        text.append(line).append(kLineEnd);
        DWORD mode = 0;
        // Serves as the test for a console: the call fails for a file or a pipe, which then gets
        // the text's bytes unconverted.
        if (GetConsoleMode(handle, &mode)) {
            // The console shows UTF-16 right whatever its code page is.
            writeConsole(handle, windows::toUtf16(text));
        } else {
            writeFile(handle, text);
        }
    }

private:
    static void writeConsole(HANDLE handle, const std::wstring& text) {
        const wchar_t* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            DWORD written = 0;
            // Counted in UTF-16 units, not bytes. When each call writes its full chunk, 40,000
            // units go out as 16,384, 16,384 and 7,232.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16 * 1024));
            // A success that wrote nothing also ends the loop, which would otherwise repeat the
            // same call forever. What is left of the line is dropped.
            if (!WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0) {
                return;
            }
            data += written;
            left -= written;
        }
    }

    static void writeFile(HANDLE handle, const std::string& text) {
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            DWORD written = 0;
            // Limited before the cast, because DWORD has 32 bits: a length of exactly 4 GiB would
            // otherwise become 0.
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(left, std::numeric_limits<DWORD>::max()));
            if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
                return;
            }
            data += written;
            left -= written;
        }
    }

    DWORD which_;
};

class SystemClock : public Clock {
public:
    base::Instant instant() const override {
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        // 100-nanosecond ticks since 1601-01-01; 1970-01-01 is 11'644'473'600 seconds later.
        const std::uint64_t ticks =
            (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
        constexpr std::int64_t kTicksPerSecond = 10'000'000;
        constexpr std::int64_t kUnixEpochTicks = 11'644'473'600LL * kTicksPerSecond;
        const std::int64_t sinceEpoch = static_cast<std::int64_t>(ticks) - kUnixEpochTicks;
        std::int64_t seconds = sinceEpoch / kTicksPerSecond;
        std::int64_t rest = sinceEpoch % kTicksPerSecond;
        // Division truncates toward zero, so a time before 1970 leaves a negative rest, while the
        // nanoseconds must count forward from the second. One tick before the epoch gives 0 and
        // -1, corrected to -1 second and 9,999,999 ticks, that is 999,999,900 nanoseconds.
        if (rest < 0) {
            --seconds;
            rest += kTicksPerSecond;
        }
        return base::Instant{seconds, static_cast<std::int32_t>(rest * 100)};
    }
};

class EventSleeper : public Sleeper {
public:
    void sleep(base::Duration duration) override {
        const std::int64_t millis = duration.toMillis();
        if (millis < 0) {
            throw std::invalid_argument("timeout value is negative");
        }
        // A flag that is already set skips the wait, and a zero duration never waits.
        if (millis > 0 && !isInterrupted()) {
            waitUntilInterrupted(millis);
        }
        // One test covers a flag set before the call, during the wait or with a zero duration.
        // Reading and clearing are a single exchange, so one interruption is reported by one wait
        // only.
        if (clearInterrupted()) {
            throw Interrupted();
        }
    }

private:
    // Waits on the interruption event, timed on the steady clock: WaitForSingleObject counts at
    // most INFINITE - 1 milliseconds at a time and may wake a little early.
    static void waitUntilInterrupted(std::int64_t millis) {
        using Nanos = std::chrono::nanoseconds;
        constexpr std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max() / 1'000'000;
        const Nanos total = millis > kMaxMillis ? Nanos::max() : Nanos(millis * 1'000'000);
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            // Measured from the fixed start each round, so an early wake-up leads to another wait
            // for just the remainder.
            const Nanos elapsed = std::chrono::steady_clock::now() - start;
            if (elapsed >= total) {
                return;
            }
            const Nanos left = total - elapsed;
            // Rounded up: with 1 nanosecond left the wait is 1 ms, where rounding down would give
            // 0 and spin.
            const std::int64_t leftMillis = (left.count() + 999'999) / 1'000'000;
            // INFINITE itself would mean no time-out. The cap is about 49.7 days, and a longer
            // sleep takes several rounds.
            const DWORD wait = static_cast<DWORD>(std::min<std::int64_t>(leftMillis, INFINITE - 1));
            // The event is manual-reset, so this wait leaves it signalled; clearInterrupted in
            // sleep resets it.
            const DWORD result = WaitForSingleObject(windows::interruptionEvent(), wait);
            if (result == WAIT_FAILED) {
                Sleep(wait);  // without the event, still pause
            } else if (result != WAIT_TIMEOUT || isInterrupted()) {
                return;
            }
        }
    }
};

}  // namespace

std::shared_ptr<Clock> systemClock() {
    return std::make_shared<SystemClock>();
}

std::shared_ptr<Sleeper> defaultSleeper() {
    return std::make_shared<EventSleeper>();
}

std::shared_ptr<const Environment> processEnvironment() {
    auto environment = std::make_shared<Environment>();
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return environment;
    }
    // The block is a run of NUL-terminated strings closed by an empty one, which ends the loop.
    for (const wchar_t* entry = block; *entry != L'\0';) {
        const std::wstring_view text(entry);
        // Advances before the checks below, so a skipped entry is passed as well. "A=b" has 3
        // units and moves the pointer by 4.
        entry += text.size() + 1;
        // Entries such as "=C:=C:\work" hold the current directory of each drive, not variables.
        const std::size_t equals = text.find(L'=');
        if (equals == 0 || equals == std::wstring_view::npos) {
            continue;
        }
        // Names keep the case they have in the block. Windows ignores case in them but this map
        // does not, so a variable stored as "Path" is not found under "PATH".
        environment->emplace(windows::toUtf8(text.substr(0, equals)),
                             windows::toUtf8(text.substr(equals + 1)));
    }
    // The map owns its strings, so nothing in it refers to the block any more.
    FreeEnvironmentStringsW(block);
    return environment;
}

// Making the writer does not touch the stream, so it works even where no output handle exists.
std::shared_ptr<base::LineWriter> standardOutput() {
    return std::make_shared<StandardStream>(STD_OUTPUT_HANDLE);
}

std::shared_ptr<base::LineWriter> standardError() {
    return std::make_shared<StandardStream>(STD_ERROR_HANDLE);
}

}  // namespace platform
