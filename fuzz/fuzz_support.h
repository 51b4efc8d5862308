/*
 * Gives the fuzz targets a view of the raw input, a way to report a broken property, a line
 * splitter and an independent reading of UTF-8. A target calls asText first, then hands each
 * expectation to check, which goes through fail and aborts the process when it does not hold.
 * isValidUtf8 has to accept a text before codePoints may read it, because codePoints does no
 * checking of its own.
 */
#pragma once

// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The view borrows the fuzzer's buffer, so a caller that needs the text longer or NUL-terminated
// has to copy it.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken property is a finding: say which, then abort so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property violated: %s", what);
    if (!detail.empty()) {
        std::fputs(" [", stderr);
        for (char c : detail) {
            const auto byte = static_cast<unsigned char>(c);
            // The backslash is escaped as well, so a printed \x0a can only mean a newline byte and
            // not four typed characters.
            if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
                std::fputc(byte, stderr);
            } else {
                std::fprintf(stderr, "\\x%02x", byte);
            }
        }
        std::fputc(']', stderr);
    }
    std::fputc('\n', stderr);
    std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// Empty parts are kept: "a\n\nb" gives three parts, a trailing separator adds an empty last one,
// and empty text gives one empty part rather than none.
inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), written apart from
// the decoder under test so that it can judge that decoder's output.
inline bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, value = lead & 0x07;
        } else {
            return false;
        }
        // Checked before the loop below so that a sequence cut off at the end is not read past the
        // text.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80. F4 90 80 80 decodes
        // to 0x110000 and fails the upper bound.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The code points of text that isValidUtf8 accepts.
inline std::vector<std::uint32_t> codePoints(std::string_view text) {
    std::vector<std::uint32_t> result;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                                                     : 4;
        // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. E2 82 AC goes 0x02, 0x82, 0x20AC.
        std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        result.push_back(value);
        i += length;
    }
    return result;
}

}  // namespace fuzz
