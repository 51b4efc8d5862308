// Response-body decoding. The input's first line is the Content-Type, the rest the body bytes.
// Whatever the charset, the result is valid UTF-8. Besides, a body that is valid UTF-8 must come
// back unchanged from its own UTF-16 and ISO-8859-1 encodings, and a body sent with no charset
// must come back as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "fuzz_support.h"

namespace {

std::string utf16(const std::vector<std::uint32_t>& text, bool bigEndian) {
    std::string bytes;
    auto unit = [&](std::uint32_t u) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    for (std::uint32_t c : text) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

void checkRoundTrips(const std::string& body) {
    const std::vector<std::uint32_t> text = fuzz::codePoints(body);

    fuzz::check(base::decodeBody(body, "application/json") == body,
                "UTF-8 without a charset was changed", body);
    fuzz::check(base::decodeBody(body, "application/json; charset=\"UTF-8\"") == body,
                "UTF-8 was changed", body);
    fuzz::check(base::decodeBody(utf16(text, true), "text/plain;charset=utf-16be") == body,
                "UTF-16BE does not round-trip", body);
    fuzz::check(base::decodeBody(utf16(text, false), "text/plain; Charset=UTF-16LE") == body,
                "UTF-16LE does not round-trip", body);
    fuzz::check(
        base::decodeBody("\xFF\xFE" + utf16(text, false), "text/plain; charset=utf-16") == body,
        "UTF-16 with a little-endian mark does not round-trip", body);
    // Without a mark UTF-16 is big-endian; a leading U+FEFF or U+FFFE of the text itself would
    // read as a mark.
    if (text.empty() || (text.front() != 0xFEFF && text.front() != 0xFFFE)) {
        fuzz::check(base::decodeBody(utf16(text, true), "text/plain; charset=UTF-16") == body,
                    "UTF-16 without a mark is not big-endian", body);
    }

    std::string latin1;
    for (std::uint32_t c : text) {
        if (c > 0xFF) return;
        latin1 += static_cast<char>(c);
    }
    fuzz::check(base::decodeBody(latin1, "text/plain; charset=ISO-8859-1") == body,
                "ISO-8859-1 does not round-trip", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const std::size_t lineEnd = input.find('\n');
    const std::string contentType(input.substr(0, lineEnd));
    const std::string body(lineEnd == std::string_view::npos ? "" : input.substr(lineEnd + 1));

    (void)base::charsetParameter(contentType);
    const std::string decoded = base::decodeBody(body, contentType);
    fuzz::check(fuzz::isValidUtf8(decoded), "decoded text is not valid UTF-8", contentType);
    if (!base::charsetParameter(contentType)) {
        fuzz::check(!fuzz::isValidUtf8(body) || decoded == body,
                    "a body without a charset was changed", contentType);
    }

    if (fuzz::isValidUtf8(body)) checkRoundTrips(body);
    return 0;
}
