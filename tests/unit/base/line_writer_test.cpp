#include "base/line_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"

namespace base {
namespace {

using namespace std::string_literals;

TEST(LineWriterTest, WritesEveryLineAsUtf8) {
    const std::string kFffd = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string line;
        std::string written;
    } cases[] = {
        {"well-formed text is kept", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD",
         "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {"U+0000 is a character", "a\0b"s, "a\0b"s},
        {"an empty line", "", ""},
        {"a stray byte", "crm\xFF", "crm" + kFffd},
        {"Latin-1 bytes", "\xE9t\xE9", kFffd + "t" + kFffd},
        {"a sequence cut at the end", "a\xE2\x82", "a" + kFffd},
        {"an overlong form", "\xC0\xAF", kFffd + kFffd},
        {"an encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CollectingWriter writer;
        writer.println(c.line);
        EXPECT_EQ(writer.lines, std::vector<std::string>{c.written});
    }
}

}  // namespace
}  // namespace base
