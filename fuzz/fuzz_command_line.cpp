// The whole command line: argument-file expansion, parsing, help and version, usage errors and,
// when a command is reached, its run up to the first request, which the fake service refuses.
//
// Input: arguments, one per line; after a NUL byte, the text of the argument file "a" in the
// working directory, and after a second NUL, that of "b", so "@a" and nested "@b" mean something.
// The run must end with 0, 1 or 2, write only UTF-8 lines and never show the API token.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/torvek_cli.h"
#include "fixtures.h"
#include "fuzz_support.h"
#include "platform/http_client.h"

namespace {

constexpr std::string_view kToken = "fz-token-5e1c0a9d";
constexpr std::string_view kRefusal = "Connection refused";

void writeFile(const char* name, std::string_view text) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The input as an argument file may join it: quoted parts join the text around them.
std::string withoutQuotes(std::string_view input) {
    std::string unquoted;
    for (char c : input) {
        if (c != '"' && c != '\'') unquoted += c;
    }
    return unquoted;
}

// The expansion reads whatever file an "@" names. Only "a" and "b" here are meant: absolute
// names and ".." could reach a device such as /dev/zero, which would read for ever.
bool namesOnlyLocalFiles(std::string_view unquoted) {
    return unquoted.find("@/") == std::string::npos && unquoted.find("..") == std::string::npos;
}

bool contains(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Argument files are named relative to a private directory of this process.
    char directory[] = "/tmp/torvek-fuzz-cmdline-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        std::perror("fuzz_command_line: working directory");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const std::string unquoted = withoutQuotes(input);
    if (!namesOnlyLocalFiles(unquoted)) return -1;

    const std::size_t firstNul = input.find('\0');
    const std::vector<std::string> args = fuzz::split(input.substr(0, firstNul), '\n');
    std::remove("a");
    std::remove("b");
    if (firstNul != std::string_view::npos) {
        const std::string_view files = input.substr(firstNul + 1);
        const std::size_t secondNul = files.find('\0');
        writeFile("a", files.substr(0, secondNul));
        if (secondNul != std::string_view::npos) writeFile("b", files.substr(secondNul + 1));
    }

    testsupport::FakeWorld world;
    world.http->fail(platform::IoError(std::string(kRefusal)));
    world.env->emplace("TORVEK_TOKEN", std::string(kToken));
    const std::vector<std::string>& out = world.out->lines;
    const std::vector<std::string>& err = world.err->lines;

    const int code = torvek::TorvekCli::execute(world.deps(), args);

    const std::string where(input.substr(0, firstNul));
    const std::size_t requests = world.http->requests.size();
    fuzz::check(code == 0 || code == 1 || code == 2, "exit code other than 0, 1 or 2", where);
    fuzz::check(requests <= 1, "a refused request was repeated", where);
    if (requests == 1) {
        // The transport's detail may come out with a token that it happens to contain masked.
        fuzz::check(code == 1 && contains(err, "request failed: "),
                    "a refused request did not end the run with its message", where);
    }
    for (const auto* stream : {&out, &err}) {
        for (const std::string& line : *stream) {
            fuzz::check(fuzz::isValidUtf8(line), "a line that is not UTF-8", where);
        }
    }
    // Unless the input spells the token itself, in an argument of its own or inside another.
    if (unquoted.find(kToken) == std::string::npos) {
        fuzz::check(!contains(out, kToken) && !contains(err, kToken), "the API token was shown",
                    where);
    }
    return 0;
}
