// The reading of an execution answer: any 200 body ends in an ExecutionRef or in one of the two
// failures the user reads for an unreadable answer, never in anything else.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/api/json_mapper.h"
#include "cli/api/torvek_api_client.h"
#include "cli/cli_exception.h"
#include "fuzz_support.h"
#include "platform/http_client.h"

namespace {

class AnsweringClient : public platform::HttpClient {
public:
    platform::HttpResponse send(const platform::HttpRequest&) override {
        return platform::HttpResponse{200, body, {{"Content-Type", "application/json"}}};
    }
    std::string body;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const torvek::api::JsonMapper mapper;
    static const auto http = std::make_shared<AnsweringClient>();
    static const torvek::api::TorvekApiClient client(http, mapper, "http://localhost:8080",
                                                     "fuzz-token");
    http->body.assign(fuzz::asText(data, size));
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
    return 0;
}
