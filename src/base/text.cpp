#include "base/text.h"

#include "base/ascii.h"

namespace base {

char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;

    // The lead byte fixes the length and the range of the second byte; the narrowed ranges after
    // E0, ED, F0 and F4 are what rule out overlong forms, surrogates and values past U+10FFFF.
    int length = 0;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) secondMin = 0xA0;
        if (lead == 0xED) secondMax = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) secondMin = 0x90;
        if (lead == 0xF4) secondMax = 0x8F;
    } else {
        return kReplacementCharacter;
    }

    for (int i = 1; i < length; ++i) {
        if (pos >= text.size()) return kReplacementCharacter;
        const auto byte = static_cast<unsigned char>(text[pos]);
        const bool fits =
            i == 1 ? byte >= secondMin && byte <= secondMax : isUtf8Continuation(text[pos]);
        // The offending byte is left in place: it may start the next character.
        if (!fits) return kReplacementCharacter;
        value = (value << 6) | (byte & 0x3F);
        ++pos;
    }
    return value;
}

std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> codePoints;
    codePoints.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) codePoints.push_back(nextCodePoint(text, pos));
    return codePoints;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        codePoint = kReplacementCharacter;
    }
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) appendUtf8(out, nextCodePoint(text, pos));
    return out;
}

bool isWhitespace(char32_t c) {
    if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x20;
    switch (c) {
        case 0x1680:  // ogham space mark
        case 0x2028:  // line separator
        case 0x2029:  // paragraph separator
        case 0x205F:  // medium mathematical space
        case 0x3000:  // ideographic space
            return true;
        default:
            // U+2000..U+200A are spaces of various widths; U+2007 is the figure space, which
            // does not break and so does not count.
            return c >= 0x2000 && c <= 0x200A && c != 0x2007;
    }
}

bool isBlank(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (!isWhitespace(nextCodePoint(text, pos))) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    // Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so a byte-wise cut is safe.
    const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace base
