#include "cli/api/lenient_conversion.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/ascii.h"
#include "base/text.h"

namespace torvek::api {

namespace {

constexpr std::int64_t kMaxId = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinId = std::numeric_limits<std::int64_t>::min();

// ---- Integers

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!base::isAsciiDigit(c)) return false;
    }
    return true;
}

std::int64_t saturate(bool negative) {
    return negative ? kMinId : kMaxId;
}

// An optional sign and decimal digits; nothing when the value does not fit.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const bool positive = !text.empty() && text.front() == '+';
    std::string_view digits = (negative || positive) ? text.substr(1) : text;
    if (!allDigits(digits)) return std::nullopt;
    // from_chars takes a minus sign itself but no plus sign.
    std::string_view number = positive ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// ---- Decimals: a fraction or an exponent, truncated toward zero from the exact digits

// A decimal number as written: its sign, all its digits (the integer digits, then the fraction
// digits), and how many of them stand before the decimal point once the exponent is applied.
struct Decimal {
    bool negative = false;
    std::string digits;
    std::int64_t point = 0;
};

// "+" or "-" at `at`, taken; true for "-".
bool takeSign(std::string_view text, std::size_t& at) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
    return text[at++] == '-';
}

std::string_view takeDigits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && base::isAsciiDigit(text[at])) ++at;
    return text.substr(start, at - start);
}

// The exponent after its "e": an optional sign and at least one digit. It is held to a bound far
// beyond any digit count, so the arithmetic on it cannot overflow while the result stays the same.
std::optional<std::int64_t> takeExponent(std::string_view text, std::size_t& at) {
    constexpr std::int64_t kExponentBound = 1'000'000'000;
    const bool negative = takeSign(text, at);
    const std::string_view digits = takeDigits(text, at);
    if (digits.empty()) return std::nullopt;
    std::int64_t exponent = 0;
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), kExponentBound);
    return negative ? -exponent : exponent;
}

// Sign, integer digits, optional "." and fraction digits (at least one digit in all), optional
// exponent; a fraction or an exponent must be there. Nothing for any other text.
std::optional<Decimal> readDecimal(std::string_view text) {
    std::size_t at = 0;
    const bool negative = takeSign(text, at);
    const std::string_view intDigits = takeDigits(text, at);
    const bool hasFraction = at < text.size() && text[at] == '.';
    std::string_view fracDigits;
    if (hasFraction) fracDigits = takeDigits(text, ++at);
    if (intDigits.empty() && fracDigits.empty()) return std::nullopt;
    const bool hasExponent = at < text.size() && (text[at] == 'e' || text[at] == 'E');
    std::int64_t exponent = 0;
    if (hasExponent) {
        const std::optional<std::int64_t> taken = takeExponent(text, ++at);
        if (!taken) return std::nullopt;
        exponent = *taken;
    }
    if (at != text.size() || (!hasFraction && !hasExponent)) return std::nullopt;
    return Decimal{negative, std::string(intDigits).append(fracDigits),
                   static_cast<std::int64_t>(intDigits.size()) + exponent};
}

std::int64_t clampedToLong(bool negative, std::uint64_t magnitude) {
    const auto maxMagnitude = static_cast<std::uint64_t>(kMaxId);
    if (!negative) return magnitude > maxMagnitude ? kMaxId : static_cast<std::int64_t>(magnitude);
    if (magnitude > maxMagnitude) return kMinId;
    return -static_cast<std::int64_t>(magnitude);
}

// The whole part of the decimal, held to the range at either end.
std::int64_t truncated(const Decimal& decimal) {
    const std::size_t firstNonZero = decimal.digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) return 0;
    const std::int64_t point = decimal.point - static_cast<std::int64_t>(firstNonZero);
    if (point <= 0) return 0;
    // The leading digit is not zero, so 20 or more integer digits are at least 10^19.
    if (point > 19) return saturate(decimal.negative);
    std::string integerPart = decimal.digits.substr(firstNonZero, static_cast<std::size_t>(point));
    integerPart.append(static_cast<std::size_t>(point) - integerPart.size(), '0');
    std::uint64_t magnitude = 0;
    std::from_chars(integerPart.data(), integerPart.data() + integerPart.size(), magnitude);
    return clampedToLong(decimal.negative, magnitude);
}

std::optional<std::int64_t> truncateDecimal(std::string_view text) {
    const std::optional<Decimal> decimal = readDecimal(text);
    if (!decimal) return std::nullopt;
    return truncated(*decimal);
}

// ---- The shortest text of a double

// Built on printf and strtod: libstdc++'s floating-point to_chars and from_chars would bring libm
// into the process for this one conversion. The program never leaves the C locale.

// The fewest significant digits that read back as the same double, trailing zeros dropped, with
// the sign and the decimal exponent of the scientific form.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

ShortestDigits shortestDigits(double value) {
    char scientific[40];
    for (int precision = 0; precision <= 17; ++precision) {
        std::snprintf(scientific, sizeof scientific, "%.*e", precision, value);
        if (std::strtod(scientific, nullptr) == value) break;
    }
    // "-d.ddde+XX": the sign, the significant digits and the decimal exponent.
    const std::string_view text(scientific);
    ShortestDigits shortest;
    shortest.negative = text.front() == '-';
    const std::size_t signLength = shortest.negative ? 1 : 0;
    const std::size_t e = text.find('e');
    for (char c : text.substr(signLength, e - signLength)) {
        if (c != '.') shortest.digits += c;
    }
    while (shortest.digits.size() > 1 && shortest.digits.back() == '0') {
        shortest.digits.pop_back();
    }
    shortest.exponent = std::atoi(scientific + e + 1);
    return shortest;
}

std::string fixedText(const ShortestDigits& shortest, double value) {
    const std::string& digits = shortest.digits;
    if (shortest.exponent < 0) {
        std::string fixed = "0.";
        return fixed.append(static_cast<std::size_t>(-shortest.exponent - 1), '0').append(digits);
    }
    const auto integerDigits = static_cast<std::size_t>(shortest.exponent) + 1;
    if (digits.size() > integerDigits) {
        return digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    }
    // A whole number is written with all its digits, as exact as the double holds it.
    char whole[400];
    std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
    return whole;
}

std::string exponentialText(const ShortestDigits& shortest) {
    std::string text = shortest.digits.substr(0, 1);
    if (shortest.digits.size() > 1) text.append(".").append(shortest.digits, 1);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", shortest.exponent < 0 ? '-' : '+',
                  shortest.exponent < 0 ? -shortest.exponent : shortest.exponent);
    return text + exponentText;
}

// The shortest text that reads back as the same double, fixed or scientific, whichever is
// shorter (fixed on a tie), as std::to_chars writes it.
std::string shortestText(double value) {
    const ShortestDigits shortest = shortestDigits(value);
    const std::string fixed = fixedText(shortest, value);
    const std::string exponential = exponentialText(shortest);
    const std::string& shorter = exponential.size() < fixed.size() ? exponential : fixed;
    return (shortest.negative ? "-" : "") + shorter;
}

}  // namespace

std::int64_t lenientId(const JsonNode& node) {
    switch (node.kind()) {
        case JsonKind::kNumber:
            if (node.isIntegral()) {
                const std::string_view text = node.text();
                // JSON digits only: anything that does not fit lies beyond one of the limits.
                return parseInteger(text).value_or(saturate(text.front() == '-'));
            }
            return truncateDecimal(node.text()).value_or(0);
        case JsonKind::kString: {
            const std::string_view text = base::trim(node.text());
            const std::string_view digits =
                (!text.empty() && (text.front() == '+' || text.front() == '-')) ? text.substr(1)
                                                                                : text;
            if (allDigits(digits)) return parseInteger(text).value_or(0);
            return truncateDecimal(text).value_or(0);
        }
        case JsonKind::kBoolean:
            return node.boolean() ? 1 : 0;
        default:
            return 0;
    }
}

std::string lenientStatus(const JsonNode& node) {
    switch (node.kind()) {
        case JsonKind::kString:
            return std::string(node.text());
        case JsonKind::kNumber: {
            const std::string_view text = node.text();
            if (node.isIntegral()) {
                // JSON integers have no plus sign and no leading zeros; only minus zero differs
                // from the value's own digits.
                return text == "-0" ? std::string("0") : std::string(text);
            }
            // A fraction or an exponent: the shortest text that reads back as the same double,
            // or the number as written when a double cannot hold it (the reader has refused
            // numbers above the double range already, so that is an underflow).
            const std::string number(text);
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(number.c_str(), &end);
            if (errno == ERANGE || end != number.c_str() + number.size() || !std::isfinite(value)) {
                return std::string(text);
            }
            return shortestText(value);
        }
        case JsonKind::kBoolean:
            return node.boolean() ? "true" : "false";
        default:
            return std::string();
    }
}

}  // namespace torvek::api
