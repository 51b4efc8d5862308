/*
 * Converts between UTF-16 and UTF-8 one code point at a time, joining surrogate pairs in one
 * direction and splitting them in the other.
 */
#include "platform/utf16_windows.h"

#include "base/text.h"

namespace platform::windows {

namespace {

bool isHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::string toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // The length test must precede the read of text[i + 1], as a high surrogate may be the
        // last unit.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t high = c - 0xD800;
            const char32_t low = text[++i] - 0xDC00;
            // For D83D DE00, high is 0x3D and low 0x200: 0x10000 + 0xF400 + 0x200 = U+1F600.
            base::appendUtf8(out, 0x10000 + (high << 10) + low);
        } else {
            // A lone surrogate comes out as U+FFFD from appendUtf8.
            base::appendUtf8(out, static_cast<char32_t>(c));
        }
    }
    return out;
}

std::wstring toUtf16(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (const char32_t cp : base::decodeUtf8(text)) {
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
            // DE00.
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

}  // namespace platform::windows
