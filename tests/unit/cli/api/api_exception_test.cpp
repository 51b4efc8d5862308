#include "cli/api/api_exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/cli_exception.h"

namespace torvek::api {
namespace {

struct FormatCase {
    const char* name;
    int status;
    std::optional<std::string> body;
    std::string message;
};

TEST(ApiExceptionTest, MessageShowsTheBodyOnlyWhenItIsNotBlank) {
    const FormatCase cases[] = {
        {"empty body", 404, "", "HTTP 404"},
        {"absent body", 500, std::nullopt, "HTTP 500"},
        {"spaces, tabs and line breaks", 502, " \t\r\n \n", "HTTP 502"},
        {"separators U+001C..U+001F", 503, "\x1c\x1d\x1e\x1f", "HTTP 503"},
        {"em space U+2003", 400, "\u2003", "HTTP 400"},
        {"line separator U+2028", 400, "\u2028", "HTTP 400"},
        {"word between spaces", 409, " conflict ", "HTTP 409\n conflict "},
        {"no-break space U+00A0", 400, "\u00a0", "HTTP 400\n\u00a0"},
        {"figure space U+2007", 400, "\u2007", "HTTP 400\n\u2007"},
        {"next line U+0085", 400, "\u0085", "HTTP 400\n\u0085"},
        {"control U+0001", 400, "\x01", "HTTP 400\n\x01"},
        {"line breaks kept", 500, "line1\r\nline2\n", "HTTP 500\nline1\r\nline2\n"},
        {"redirect", 302, "see /elsewhere", "HTTP 302\nsee /elsewhere"},
        {"negative status", -1, "x", "HTTP -1\nx"},
        {"U+0000 kept with what follows", 500, std::string("a\0b", 3),
         std::string("HTTP 500\na\0b", 12)},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApiException::format(c.status, c.body), c.message);
        const ApiException failure(c.status, c.body);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.body(), c.body.value_or(""));
    }
}

TEST(ApiExceptionTest, IsARuntimeErrorApartFromCliException) {
    try {
        throw ApiException(418, "teapot");
    } catch (const CliException&) {
        FAIL() << "an ApiException must not be taken for a CliException";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "HTTP 418\nteapot");
    }
}

}  // namespace
}  // namespace torvek::api
