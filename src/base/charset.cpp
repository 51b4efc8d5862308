/*
 * Turns the bytes of a response body into UTF-8 according to the charset its Content-Type names.
 * decodeBody asks charsetParameter for the label, looks it up in the alias table and passes the
 * bytes to the single-byte, UTF-16 or UTF-8 path. A label that is absent or not in the table leads
 * to UTF-8. Input that cannot be decoded is not reported as an error: the single-byte and UTF-16
 * decoders put U+FFFD in its place and go on. The functions share only constant tables, so calls
 * do not depend on one another.
 */
#include "base/charset.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/ascii.h"
#include "base/text.h"

namespace base {

namespace {

enum class Charset { kUtf8, kUsAscii, kLatin1, kWindows1252, kUtf16, kUtf16Be, kUtf16Le };

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// Returns a part of the same view without copying, so the result lives only as long as the
// caller's text.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

struct Alias {
    std::string_view name;
    Charset charset;
};

// Matched in full and without regard to ASCII letter case, so each spelling needs its own entry
// but its capitals do not. An alias added here needs no other change as long as its Charset value
// exists.
constexpr Alias kAliases[] = {
    {"utf-8", Charset::kUtf8},
    {"utf8", Charset::kUtf8},
    {"unicode-1-1-utf-8", Charset::kUtf8},
    {"us-ascii", Charset::kUsAscii},
    {"ascii", Charset::kUsAscii},
    {"us", Charset::kUsAscii},
    {"iso646-us", Charset::kUsAscii},
    {"iso_646.irv:1991", Charset::kUsAscii},
    {"ansi_x3.4-1968", Charset::kUsAscii},
    {"ansi_x3.4-1986", Charset::kUsAscii},
    {"iso-ir-6", Charset::kUsAscii},
    {"cp367", Charset::kUsAscii},
    {"ibm367", Charset::kUsAscii},
    {"csascii", Charset::kUsAscii},
    {"646", Charset::kUsAscii},
    {"iso-8859-1", Charset::kLatin1},
    {"iso8859-1", Charset::kLatin1},
    {"iso8859_1", Charset::kLatin1},
    {"iso_8859-1", Charset::kLatin1},
    {"iso_8859_1", Charset::kLatin1},
    {"iso_8859-1:1987", Charset::kLatin1},
    {"8859_1", Charset::kLatin1},
    {"iso-ir-100", Charset::kLatin1},
    {"latin1", Charset::kLatin1},
    {"l1", Charset::kLatin1},
    {"ibm819", Charset::kLatin1},
    {"ibm-819", Charset::kLatin1},
    {"cp819", Charset::kLatin1},
    {"819", Charset::kLatin1},
    {"csisolatin1", Charset::kLatin1},
    {"windows-1252", Charset::kWindows1252},
    {"cp1252", Charset::kWindows1252},
    {"cp5348", Charset::kWindows1252},
    {"ibm-1252", Charset::kWindows1252},
    {"ibm1252", Charset::kWindows1252},
    {"utf-16", Charset::kUtf16},
    {"utf_16", Charset::kUtf16},
    {"utf16", Charset::kUtf16},
    {"unicode", Charset::kUtf16},
    {"utf-16be", Charset::kUtf16Be},
    {"utf_16be", Charset::kUtf16Be},
    {"x-utf-16be", Charset::kUtf16Be},
    {"iso-10646-ucs-2", Charset::kUtf16Be},
    {"unicodebigunmarked", Charset::kUtf16Be},
    {"utf-16le", Charset::kUtf16Le},
    {"utf_16le", Charset::kUtf16Le},
    {"x-utf-16le", Charset::kUtf16Le},
    {"unicodelittleunmarked", Charset::kUtf16Le},
};

// The fallback makes an unknown label behave like a missing one instead of failing the response.
Charset charsetNamed(std::string_view name) {
    for (const Alias& alias : kAliases) {
        if (equalsIgnoringAsciiCase(alias.name, name)) return alias.charset;
    }
    return Charset::kUtf8;
}

// windows-1252 differs from ISO-8859-1 only in 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// In ISO-8859-1 the byte value is the code point, so that charset needs no branch: E9 becomes
// U+00E9, written as C3 A9. Output may therefore outgrow the reserved size, which is only a
// starting point.
std::string decodeSingleByte(std::string_view bytes, Charset charset) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char32_t codePoint = byte;
        if (byte >= 0x80 && charset == Charset::kUsAscii) {
            codePoint = kReplacementCharacter;
        } else if (byte >= 0x80 && byte <= 0x9F && charset == Charset::kWindows1252) {
            // Byte 0x80 takes entry 0, U+20AC; byte 0x81 finds 0 and becomes U+FFFD. The range
            // test in the condition keeps the index within the 32 entries.
            const char16_t mapped = kWindows1252High[byte - 0x80];
            codePoint = mapped != 0 ? mapped : kReplacementCharacter;
        }
        appendUtf8(out, codePoint);
    }
    return out;
}

// Reads two bytes at a time and joins surrogate pairs. The caller has already removed a byte order
// mark where one is to be dropped; one that is still there is decoded as text.
std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    const auto isHigh = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };

    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        // i + 3 must be in range before unitAt(i + 2) is called, because unitAt does not check
        // bounds. A high surrogate in the last complete unit thus falls to the else branch.
        if (isHigh(unit) && i + 3 < bytes.size() && isLow(unitAt(i + 2))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
            // Skips the low surrogate; the loop's own step adds the other two bytes.
            i += 2;
        } else {
            // appendUtf8 turns a lone surrogate into U+FFFD; the unit after it is read afresh.
            appendUtf8(out, unit);
        }
    }
    // With an odd length one byte is left that cannot form a unit, and it becomes a single U+FFFD
    // rather than being dropped.
    if (i < bytes.size()) appendUtf8(out, kReplacementCharacter);
    return out;
}

}  // namespace

// Walks the parameters after the media type and returns the first one called charset, in whatever
// letter case. nullopt means there is no such parameter, which differs from a charset given with
// an empty value.
std::optional<std::string> charsetParameter(std::string_view contentType) {
    std::size_t pos = contentType.find(';');
    // At the top of each round pos stands on a ";" or is npos, so each branch below has to leave
    // it that way.
    while (pos != std::string_view::npos && pos < contentType.size()) {
        ++pos;  // past the ";"
        const std::size_t nameEnd = contentType.find_first_of("=;", pos);
        const std::string_view name = trimSpaces(contentType.substr(pos, nameEnd - pos));
        // A parameter without "=" is skipped, so in "text/plain; charset; charset=utf-16" the
        // second one counts.
        if (nameEnd == std::string_view::npos || contentType[nameEnd] == ';') {
            pos = nameEnd;
            continue;
        }
        pos = nameEnd + 1;
        while (pos < contentType.size() && isSpace(contentType[pos])) ++pos;

        std::string value;
        // Quoted values are read even for other parameters, so that a ";" inside the quotes does
        // not start a new one: in title="a;charset=x" no charset is found.
        if (pos < contentType.size() && contentType[pos] == '"') {
            // A quoted string, where a backslash takes the next character as it is.
            for (++pos; pos < contentType.size() && contentType[pos] != '"'; ++pos) {
                // A backslash that is the last character has nothing to escape and is kept itself,
                // which also keeps the index in range.
                if (contentType[pos] == '\\' && pos + 1 < contentType.size()) ++pos;
                value.push_back(contentType[pos]);
            }
            // Whatever stands between the closing quote and the next ";" is ignored. After an
            // unclosed quote pos is at the end, and the search gives npos.
            pos = contentType.find(';', pos);
        } else {
            const std::size_t valueEnd = contentType.find(';', pos);
            value = std::string(trimSpaces(contentType.substr(pos, valueEnd - pos)));
            pos = valueEnd;
        }
        if (equalsIgnoringAsciiCase(name, "charset")) return std::string(trimSpaces(value));
    }
    return std::nullopt;
}

std::string decodeBody(std::string_view bytes, std::string_view contentType) {
    const std::optional<std::string> name = charsetParameter(contentType);
    const Charset charset = name ? charsetNamed(*name) : Charset::kUtf8;
    switch (charset) {
        case Charset::kUsAscii:
        case Charset::kLatin1:
        case Charset::kWindows1252:
            return decodeSingleByte(bytes, charset);
        // Only plain UTF-16 looks for a mark. Under utf-16be or utf-16le the bytes FE FF or FF FE
        // stay in the data and are decoded as U+FEFF.
        case Charset::kUtf16: {
            // The byte order mark only tells the byte order; it is not part of the text.
            if (bytes.size() >= 2) {
                const auto first = static_cast<unsigned char>(bytes[0]);
                const auto second = static_cast<unsigned char>(bytes[1]);
                if (first == 0xFE && second == 0xFF) return decodeUtf16(bytes.substr(2), true);
                if (first == 0xFF && second == 0xFE) return decodeUtf16(bytes.substr(2), false);
            }
            // Without a mark the order is big-endian, so 00 41 reads as "A". Bodies shorter than
            // two bytes come here as well.
            return decodeUtf16(bytes, true);
        }
        case Charset::kUtf16Be:
            return decodeUtf16(bytes, true);
        case Charset::kUtf16Le:
            return decodeUtf16(bytes, false);
        case Charset::kUtf8:
            break;
    }
    // Reached for an explicit UTF-8 label, an unknown label and no label at all.
    return wellFormedUtf8(bytes);
}

}  // namespace base
