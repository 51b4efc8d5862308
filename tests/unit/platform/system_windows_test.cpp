// Windows process services: console streams, environment, clock, sleeper and Ctrl-C.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/interruption.h"
#include "platform/system.h"

namespace platform {
namespace {

// Points a standard handle at a pipe for the life of the fixture, and reads back what was sent.
class RedirectedStream {
public:
    explicit RedirectedStream(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
        EXPECT_TRUE(CreatePipe(&read_, &write_, nullptr, 1 << 16));
        SetStdHandle(which_, write_);
    }
    ~RedirectedStream() {
        SetStdHandle(which_, saved_);
        CloseHandle(read_);
        if (write_ != nullptr) {
            CloseHandle(write_);
        }
    }

    // Everything written so far; the pipe's write end is closed first.
    std::string drain() {
        SetStdHandle(which_, saved_);
        CloseHandle(write_);
        write_ = nullptr;
        std::string bytes;
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(read_, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            bytes.append(buffer, read);
        }
        return bytes;
    }

    void closeReadEnd() {
        CloseHandle(read_);
        read_ = nullptr;
    }

private:
    DWORD which_;
    HANDLE saved_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

struct StreamCase {
    const char* name;
    DWORD which;
    std::shared_ptr<base::LineWriter> (*open)();
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class StandardStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StandardStreamTest, RedirectedStreamGetsUtf8LinesEndingInCrLf) {
    RedirectedStream redirected(GetParam().which);
    auto stream = GetParam().open();
    stream->println("snapshot \xC3\xA9 \xE5\x80\xA4 \xF0\x9F\x98\x80");
    stream->println("");
    stream->println("-42");
    stream->println("crm\xFF a\xC3");  // malformed: each sequence goes out as U+FFFD
    EXPECT_EQ(redirected.drain(),
              "snapshot \xC3\xA9 \xE5\x80\xA4 \xF0\x9F\x98\x80\r\n"
              "\r\n"
              "-42\r\n"
              "crm\xEF\xBF\xBD a\xEF\xBF\xBD\r\n");
}

TEST_P(StandardStreamTest, LineThatCannotBeWrittenIsDropped) {
    RedirectedStream redirected(GetParam().which);
    redirected.closeReadEnd();  // a reader that went away
    auto stream = GetParam().open();
    stream->println("lost");
    stream->println("lost too");

    const HANDLE saved = GetStdHandle(GetParam().which);
    SetStdHandle(GetParam().which, INVALID_HANDLE_VALUE);
    stream->println("no stream at all");
    SetStdHandle(GetParam().which, nullptr);
    stream->println("no stream at all");
    SetStdHandle(GetParam().which, saved);
}

INSTANTIATE_TEST_SUITE_P(Streams, StandardStreamTest,
                         ::testing::Values(StreamCase{"out", STD_OUTPUT_HANDLE, standardOutput},
                                           StreamCase{"err", STD_ERROR_HANDLE, standardError}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleStreamTest, ConsoleGetsTheTextWhateverItsCodePage) {
    const HANDLE saved[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                            GetStdHandle(STD_ERROR_HANDLE)};
    // Fails when the process already has a console; a screen buffer of our own is used either
    // way, so nothing shows and the text can be read back.
    const bool ownConsole = AllocConsole();
    const HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                    CONSOLE_TEXTMODE_BUFFER, nullptr);
    const auto restore = [&] {
        SetStdHandle(STD_INPUT_HANDLE, saved[0]);
        SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
        SetStdHandle(STD_ERROR_HANDLE, saved[2]);
        if (buffer != INVALID_HANDLE_VALUE) {
            CloseHandle(buffer);
        }
        if (ownConsole) {
            FreeConsole();
        }
    };
    DWORD mode = 0;
    if (buffer == INVALID_HANDLE_VALUE || !GetConsoleMode(buffer, &mode)) {
        restore();
        GTEST_SKIP() << "no console screen buffer here (wine without a terminal)";
    }
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(437);  // a code page without these characters
    SetStdHandle(STD_OUTPUT_HANDLE, buffer);
    standardOutput()->println("\xC3\xA9\xE5\x80\xA4!");
    wchar_t screen[4] = {};
    DWORD read = 0;
    ReadConsoleOutputCharacterW(buffer, screen, 3, COORD{0, 0}, &read);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer, &info);
    SetConsoleOutputCP(codePage);
    restore();

    EXPECT_EQ(std::wstring(screen, read), L"\u00E9\u5024!");
    // The CR LF moved the cursor to the start of the next line.
    EXPECT_EQ(info.dwCursorPosition.X, 0);
    EXPECT_EQ(info.dwCursorPosition.Y, 1);
}

// Sets variables for one test and removes them again.
class EnvironmentTest : public ::testing::Test {
protected:
    void set(const wchar_t* name, const wchar_t* value) {
        ASSERT_TRUE(SetEnvironmentVariableW(name, value));
        names_.push_back(name);
    }
    ~EnvironmentTest() override {
        for (const auto* name : names_) {
            SetEnvironmentVariableW(name, nullptr);
        }
    }

private:
    std::vector<const wchar_t*> names_;
};

TEST_F(EnvironmentTest, ValuesArriveAsUtf8) {
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        const char* utf8Name;
        const char* expected;
    };
    const Case cases[] = {
        {L"TORVEK_TEST_ASCII", L"https://api.example", "TORVEK_TEST_ASCII", "https://api.example"},
        {L"TORVEK_TEST_LATIN", L"caf\u00E9", "TORVEK_TEST_LATIN", "caf\xC3\xA9"},
        {L"TORVEK_TEST_CJK", L"\u5024", "TORVEK_TEST_CJK", "\xE5\x80\xA4"},
        {L"TORVEK_TEST_ASTRAL", L"\U0001F600", "TORVEK_TEST_ASTRAL", "\xF0\x9F\x98\x80"},
        {L"TORVEK_TEST_LONE", L"a\xD800z", "TORVEK_TEST_LONE", "a\xEF\xBF\xBDz"},
        {L"TORVEK_TEST_EQUALS", L"a=b=", "TORVEK_TEST_EQUALS", "a=b="},
        {L"TORVEK_TEST_EMPTY", L"", "TORVEK_TEST_EMPTY", ""},
        {L"TORVEK_TEST_\u00C9", L"named", "TORVEK_TEST_\xC3\x89", "named"},
    };
    for (const auto& c : cases) {
        set(c.name, c.value);
    }
    const auto environment = processEnvironment();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8Name);
        const auto found = environment->find(c.utf8Name);
        ASSERT_NE(found, environment->end());
        EXPECT_EQ(found->second, c.expected);
    }
}

TEST_F(EnvironmentTest, NamesAreComparedWithTheirCase) {
    set(L"torvek_token", L"lower");
    const auto environment = processEnvironment();
    EXPECT_EQ(environment->count("torvek_token"), 1u);
    EXPECT_EQ(environment->count("TORVEK_TOKEN"), 0u);
    EXPECT_EQ(environment->count("Torvek_Token"), 0u);
}

TEST_F(EnvironmentTest, DriveDirectoriesAreNotVariables) {
    // The C runtime and cmd.exe keep each drive's current directory in entries like
    // "=T:=T:\work".
    set(L"=T:", L"T:\\work");
    const auto environment = processEnvironment();
    EXPECT_FALSE(environment->empty());
    for (const auto& [name, value] : *environment) {
        EXPECT_FALSE(name.empty()) << "value " << value;
        EXPECT_NE(name.front(), '=') << name;
    }
}

TEST(SystemClockTest, FollowsTheSystemTimeFromThe1970Epoch) {
    const auto before = std::chrono::system_clock::now();
    const base::Instant instant = systemClock()->instant();
    const auto after = std::chrono::system_clock::now();
    const auto seconds = [](auto point) {
        return std::chrono::duration_cast<std::chrono::seconds>(point.time_since_epoch()).count();
    };
    EXPECT_GE(instant.seconds, seconds(before) - 1);
    EXPECT_LE(instant.seconds, seconds(after) + 1);
    EXPECT_GE(instant.nanos, 0);
    EXPECT_LT(instant.nanos, 1'000'000'000);
}

class SleeperTest : public ::testing::Test {
protected:
    void SetUp() override { clearInterrupted(); }
    void TearDown() override { clearInterrupted(); }
    std::shared_ptr<Sleeper> sleeper = defaultSleeper();
};

// WaitForSingleObject may wake a little before its time; the sleep must still last it all.
TEST_F(SleeperTest, SleepsAtLeastTheWholeDuration) {
    const auto start = std::chrono::steady_clock::now();
    sleeper->sleep(base::Duration::ofMillis(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Delivers a Ctrl-C as the system does: a new thread of this process runs kernel32's
// CtrlRoutine, which calls the registered handlers and, when none takes the event, ends the
// process. No console is involved: under wine a console of the test's own starts a desktop
// process that inherits the test's output pipes and holds them open for seconds.
HANDLE pressCtrlC() {
    static const auto routine =
        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    if (routine == nullptr) {
        std::fputs("kernel32 has no CtrlRoutine\n", stderr);
        std::exit(42);
    }
    return CreateThread(nullptr, 0, routine, reinterpret_cast<void*>(CTRL_C_EVENT), 0, nullptr);
}

// Runs in a child process, which the second Ctrl-C ends.
void pressCtrlCTwice() {
    SetConsoleCtrlHandler(nullptr, FALSE);  // a parent's "ignore Ctrl-C" is inherited
    installInterruptHandlers();
    const HANDLE first = pressCtrlC();
    try {
        defaultSleeper()->sleep(base::Duration::ofSeconds(30));
        std::fputs("first Ctrl-C did not interrupt the sleep\n", stderr);
        std::exit(40);
    } catch (const Interrupted&) {
    }
    // Once the first Ctrl-C's routine has returned, the handler has taken itself off.
    WaitForSingleObject(first, INFINITE);
    WaitForSingleObject(pressCtrlC(), INFINITE);
    std::fputs("second Ctrl-C did not end the process\n", stderr);
    std::exit(41);
}

// The exit code of a process that the system's own Ctrl-C handler ends: STATUS_CONTROL_C_EXIT on
// Windows. wine up to version 8 ends it with 0 instead (measured under wine 8.0).
int ctrlCExitCode() {
    using WineVersion = const char*(__cdecl*)();
    const FARPROC wineVersion = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    if (wineVersion != nullptr &&
        std::atoi(reinterpret_cast<WineVersion>(reinterpret_cast<void (*)()>(wineVersion))()) < 9) {
        return 0;
    }
    return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

TEST(InterruptionDeathTest, FirstCtrlCInterruptsAndSecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pressCtrlCTwice(), ::testing::ExitedWithCode(ctrlCExitCode()), "");
}

}  // namespace
}  // namespace platform
