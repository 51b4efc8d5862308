#include "base/iso_duration.h"

#include <cstddef>
#include <cstdint>

#include "base/ascii.h"

namespace base {

namespace {

constexpr std::size_t kMaxFractionDigits = 9;

// A count of seconds, minutes, hours or days as it stands in the text.
struct Count {
    std::int64_t value = 0;
    bool negative = false;
};

class IsoReader {
public:
    explicit IsoReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    std::size_t position() const { return pos_; }
    void rewind(std::size_t pos) { pos_ = pos; }

    bool takeLetter(char upper) {
        if (atEnd() || asciiLower(text_[pos_]) != asciiLower(upper)) return false;
        ++pos_;
        return true;
    }

    // An optional sign and one or more digits; nullopt when there are none or they overflow.
    std::optional<Count> takeCount() {
        Count count;
        if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            count.negative = text_[pos_] == '-';
            ++pos_;
        }
        const std::size_t digitsStart = pos_;
        bool overflowed = false;
        while (!atEnd() && isAsciiDigit(text_[pos_])) {
            const int digit = text_[pos_] - '0';
            // Accumulating toward the sign lets the most negative count be read too.
            overflowed =
                overflowed || __builtin_mul_overflow(count.value, 10, &count.value) ||
                __builtin_add_overflow(count.value, count.negative ? -digit : digit, &count.value);
            ++pos_;
        }
        if (pos_ == digitsStart || overflowed) return std::nullopt;
        return count;
    }

    // Digits after "." or ",", scaled to nanoseconds; nullopt when there are more than nine.
    std::optional<std::int64_t> takeFraction() {
        if (atEnd() || (text_[pos_] != '.' && text_[pos_] != ',')) return 0;
        ++pos_;
        std::int64_t nanos = 0;
        std::size_t digits = 0;
        while (!atEnd() && isAsciiDigit(text_[pos_])) {
            if (++digits > kMaxFractionDigits) return std::nullopt;
            nanos = nanos * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        for (std::size_t i = digits; i < kMaxFractionDigits; ++i) nanos *= 10;
        return nanos;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The result of one optional "count + letter" part.
enum class Part { kAbsent, kPresent, kInvalid };

// Reads a count followed by `unit` into `seconds`, scaled by `secondsPerUnit`. When the text at
// this point is not such a part, nothing is consumed and the part is absent.
Part readPart(IsoReader& reader, char unit, std::int64_t secondsPerUnit, std::int64_t& seconds) {
    const std::size_t start = reader.position();
    const std::optional<Count> count = reader.takeCount();
    if (!count || !reader.takeLetter(unit)) {
        // A count too large to read ends up here as well: its digits stay unread, so the text
        // as a whole is refused.
        reader.rewind(start);
        return Part::kAbsent;
    }
    if (__builtin_mul_overflow(count->value, secondsPerUnit, &seconds)) return Part::kInvalid;
    return Part::kPresent;
}

// The parts read so far, each in seconds, and the fraction of the seconds part in nanoseconds
// (signed like the seconds).
struct Parts {
    std::int64_t days = 0;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
};

// A count, an optional fraction and "S". When the text at this point is not such a part,
// nothing is consumed and the part is absent.
Part readSeconds(IsoReader& reader, Parts& parts) {
    const std::size_t start = reader.position();
    const std::optional<Count> count = reader.takeCount();
    const std::optional<std::int64_t> fraction = count ? reader.takeFraction() : std::nullopt;
    if (!count || !fraction || !reader.takeLetter('S')) {
        reader.rewind(start);
        return Part::kAbsent;
    }
    parts.seconds = count->value;
    parts.nanos = count->negative ? -*fraction : *fraction;
    return Part::kPresent;
}

// "T" and its hours, minutes and seconds. Absent without the "T"; a "T" that no part follows
// makes the text invalid.
Part readTimeParts(IsoReader& reader, Parts& parts) {
    if (!reader.takeLetter('T')) return Part::kAbsent;
    const Part hours = readPart(reader, 'H', 3600, parts.hours);
    if (hours == Part::kInvalid) return Part::kInvalid;
    const Part minutes = readPart(reader, 'M', 60, parts.minutes);
    if (minutes == Part::kInvalid) return Part::kInvalid;
    const Part seconds = readSeconds(reader, parts);
    const bool any =
        hours == Part::kPresent || minutes == Part::kPresent || seconds == Part::kPresent;
    return any ? Part::kPresent : Part::kInvalid;
}

// The sum of the parts; nothing when it leaves the range.
std::optional<Duration> sumOf(const Parts& parts) {
    std::int64_t total = 0;
    if (__builtin_add_overflow(parts.minutes, parts.seconds, &total) ||
        __builtin_add_overflow(parts.hours, total, &total) ||
        __builtin_add_overflow(parts.days, total, &total)) {
        return std::nullopt;
    }
    // The fraction is at most one second either way, so this carry is the last thing that can
    // leave the range.
    const std::int64_t carry = parts.nanos < 0 ? -1 : 0;
    if (__builtin_add_overflow(total, carry, &total)) return std::nullopt;
    return Duration{total, static_cast<std::int32_t>(parts.nanos - carry * kNanosPerSecond)};
}

}  // namespace

std::optional<Duration> parseIsoDuration(std::string_view text) {
    IsoReader reader(text);
    if (!reader.takeLetter('P')) return std::nullopt;
    Parts parts;
    const Part date = readPart(reader, 'D', 86'400, parts.days);
    if (date == Part::kInvalid) return std::nullopt;
    const Part time = readTimeParts(reader, parts);
    if (time == Part::kInvalid) return std::nullopt;
    // At least one part, and nothing after the last one.
    if ((date != Part::kPresent && time != Part::kPresent) || !reader.atEnd()) return std::nullopt;
    return sumOf(parts);
}

}  // namespace base
