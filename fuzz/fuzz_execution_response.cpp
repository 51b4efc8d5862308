// The reading of an execution answer: any 200 body ends in an ExecutionRef or in one of the two
// failures the user reads for an unreadable answer, never in anything else. Besides, the input
// read as an id (its first eight bytes) and a status text (the rest) and written as a well-formed
// answer must be read back exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cli/api/json_mapper.h"
#include "cli/api/torvek_api_client.h"
#include "cli/cli_exception.h"
#include "fixtures.h"
#include "fuzz_support.h"
#include "platform/http_client.h"

namespace {

constexpr std::string_view kToken = "fuzz-token";
constexpr std::string_view kMask = "[token]";

// Every request is answered with 200 and this JSON body.
void answerWith(testsupport::FakeHttpClient& http, std::string body) {
    http.always(
        platform::HttpResponse{200, std::move(body), {{"Content-Type", "application/json"}}});
}

// A JSON string as a writer that escapes more than it must would write it.
std::string quoted(std::string_view text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || c == '\\' || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void checkWellFormed(const torvek::api::TorvekApiClient& client, testsupport::FakeHttpClient& http,
                     std::string_view input) {
    if (input.size() < 8) return;
    std::int64_t id = 0;
    std::memcpy(&id, input.data(), sizeof id);
    const std::string status(input.substr(8));
    if (!fuzz::isValidUtf8(status)) return;
    const std::string body =
        "{\"status\":" + quoted(status) + ",\"id\":" + std::to_string(id) + "}";
    answerWith(http, body);
    // A status that echoes the token comes back with the token masked.
    std::string expected = status;
    for (std::size_t at = expected.find(kToken); at != std::string::npos;
         at = expected.find(kToken, at + kMask.size())) {
        expected.replace(at, kToken.size(), kMask);
    }
    const torvek::api::ExecutionRef ref = client.getExecution(42);
    fuzz::check(ref.id == id && ref.status == expected, "a well-formed answer read wrongly", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const torvek::api::JsonMapper mapper;
    static const auto http = std::make_shared<testsupport::FakeHttpClient>();
    static const torvek::api::TorvekApiClient client(http, mapper, "http://localhost:8080",
                                                     std::string(kToken));
    answerWith(*http, std::string(fuzz::asText(data, size)));
    try {
        const torvek::api::ExecutionRef ref = client.getExecution(42);
        (void)ref.toString();
    } catch (const torvek::CliException& failure) {
        const std::string message = failure.what();
        fuzz::check(message == "unable to parse execution response" ||
                        message == "response is missing execution id",
                    "unexpected failure message", message);
        fuzz::check(failure.exitCode() == 1, "unexpected exit code", message);
    }
    checkWellFormed(client, *http, fuzz::asText(data, size));
    return 0;
}
