/*
 * Reads decimal text digit by digit into a negative accumulator, checking the range before each
 * step, and flips the sign at the end unless a minus was read.
 */
#include "cmdline/parse_long.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "base/ascii.h"
#include "cmdline/errors.h"

namespace cmdline {

std::int64_t parseLong(const std::string& value) {
    auto refuse = [&value]() { return TypeConversionException("'" + value + "' is not a long"); };
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    // Refuses an empty string and a lone sign.
    if (i == value.size()) throw refuse();
    // Accumulated as a negative number, whose range holds the most negative int64 too.
    std::int64_t result = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < value.size(); ++i) {
        char c = value[i];
        if (!base::isAsciiDigit(c)) throw refuse();
        int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. The division truncates
        // toward zero: after 922337203685477580 a digit 8 still passes and reaches kMin, while a 9
        // is refused.
        if (result < (kMin + digit) / 10) throw refuse();
        result = result * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus has no int64 value, and negating kMin would
        // overflow.
        if (result == kMin) throw refuse();
        result = -result;
    }
    return result;
}

}  // namespace cmdline
