#include "cli/api/torvek_api_client.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/duration.h"
#include "base/text.h"
#include "cli/api/api_exception.h"
#include "cli/cli_exception.h"
#include "platform/interruption.h"

namespace torvek::api {

namespace {

constexpr std::string_view kSnapshotsPath = "/api/v1/snapshots";
constexpr std::string_view kRestoresPath = "/api/v1/restores";
constexpr std::string_view kExecutionsPath = "/api/v1/executions/";
constexpr std::int64_t kResponseTimeoutSeconds = 30;

constexpr std::string_view kTokenMask = "[token]";

constexpr std::int64_t kMaxId = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinId = std::numeric_limits<std::int64_t>::min();

// Shorter texts than this are no secret worth masking, and masking them would garble messages
// (a token "e" would eat every letter e).
constexpr std::size_t kShortestMaskedToken = 8;

// The token travels only in the Authorization header. A service or proxy that echoes it back in
// an error body, or a transport detail that quotes it, must not put it on the user's console.
std::string withoutToken(std::string text, std::string_view token) {
    if (token.size() < kShortestMaskedToken) return text;
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + kTokenMask.size())) {
        text.replace(at, token.size(), kTokenMask);
    }
    return text;
}

std::string requestFailed(std::string_view detail) {
    return "request failed: " + std::string(detail.empty() ? std::string_view("null") : detail);
}

// Runs the steps of one operation and maps what leaves them, in this order: an interruption,
// our own two failures unchanged, an exchange or writer failure; anything else goes on as it is
// (a refused address or header value among them).
template <typename Steps>
ExecutionRef mapFailures(std::string_view token, Steps&& steps) {
    try {
        return steps();
    } catch (const platform::Interrupted&) {
        // Whoever called us must still see that the thread was interrupted.
        platform::setInterrupted();
        throw CliException("interrupted");
    } catch (const ApiException&) {
        throw;
    } catch (const CliException&) {
        throw;
    } catch (const platform::IoError& failure) {
        throw CliException(requestFailed(withoutToken(failure.what(), token)));
    } catch (const JsonWriteError& failure) {
        throw CliException(requestFailed(withoutToken(failure.what(), token)));
    }
}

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

// A decimal number with a fraction or an exponent: sign, integer digits, optional "." and
// fraction digits (at least one digit in all), optional exponent. Truncated toward zero from the
// exact digits, not through a double, and held to the range at either end.
std::optional<std::int64_t> truncateDecimal(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t intStart = at;
    while (at < text.size() && base::isAsciiDigit(text[at])) ++at;
    const std::string_view intDigits = text.substr(intStart, at - intStart);
    std::string_view fracDigits;
    bool hasFraction = false;
    if (at < text.size() && text[at] == '.') {
        hasFraction = true;
        const std::size_t fracStart = ++at;
        while (at < text.size() && base::isAsciiDigit(text[at])) ++at;
        fracDigits = text.substr(fracStart, at - fracStart);
    }
    if (intDigits.empty() && fracDigits.empty()) return std::nullopt;
    // The exponent is held to a bound far beyond any digit count, so the arithmetic below
    // cannot overflow while the result stays the same.
    constexpr std::int64_t kExponentBound = 1'000'000'000;
    std::int64_t exponent = 0;
    bool hasExponent = false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        hasExponent = true;
        ++at;
        bool exponentNegative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            exponentNegative = text[at++] == '-';
        }
        const std::size_t expStart = at;
        while (at < text.size() && base::isAsciiDigit(text[at])) {
            exponent = std::min(exponent * 10 + (text[at] - '0'), kExponentBound);
            ++at;
        }
        if (at == expStart) return std::nullopt;
        if (exponentNegative) exponent = -exponent;
    }
    if (at != text.size() || (!hasFraction && !hasExponent)) return std::nullopt;

    // All significant digits, and where the decimal point falls among them.
    std::string digits(intDigits);
    digits += fracDigits;
    std::int64_t point = static_cast<std::int64_t>(intDigits.size()) + exponent;
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) return 0;
    digits.erase(0, firstNonZero);
    point -= static_cast<std::int64_t>(firstNonZero);
    if (point <= 0) return 0;
    // The leading digit is not zero, so 20 or more integer digits are at least 10^19.
    if (point > 19) return saturate(negative);
    std::string integerPart = digits.substr(0, static_cast<std::size_t>(point));
    integerPart.append(static_cast<std::size_t>(point) - integerPart.size(), '0');
    std::uint64_t magnitude = 0;
    std::from_chars(integerPart.data(), integerPart.data() + integerPart.size(), magnitude);
    const auto maxMagnitude = static_cast<std::uint64_t>(kMaxId);
    if (!negative) return magnitude > maxMagnitude ? kMaxId : static_cast<std::int64_t>(magnitude);
    if (magnitude > maxMagnitude) return kMinId;
    return -static_cast<std::int64_t>(magnitude);
}

// The lenient reading of "id": it never fails.
std::int64_t idValue(const JsonNode& node) {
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

// The shortest text that reads back as the same double, fixed or scientific, whichever is
// shorter (fixed on a tie), as std::to_chars writes it. Built on printf and strtod instead:
// libstdc++'s floating-point to_chars and from_chars would bring libm into the process for
// this one conversion. The program never leaves the C locale.
std::string shortestText(double value) {
    char scientific[40];
    for (int precision = 0; precision <= 17; ++precision) {
        std::snprintf(scientific, sizeof scientific, "%.*e", precision, value);
        if (std::strtod(scientific, nullptr) == value) break;
    }
    // "-d.ddde+XX": the sign, the significant digits and the decimal exponent.
    const std::string_view text(scientific);
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exponent = std::atoi(scientific + e + 1);

    std::string fixed;
    if (exponent >= 0) {
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        fixed = digits.substr(0, std::min(integerDigits, digits.size()));
        if (digits.size() > integerDigits) {
            fixed.append(".").append(digits, integerDigits);
        } else {
            // A whole number is written with all its digits, as exact as the double holds it.
            char whole[400];
            std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
            fixed = whole;
        }
    } else {
        fixed = "0.";
        fixed.append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    }
    std::string exponential = digits.substr(0, 1);
    if (digits.size() > 1) exponential.append(".").append(digits, 1);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    exponential += exponentText;

    const std::string& shorter = exponential.size() < fixed.size() ? exponential : fixed;
    std::string result = negative ? "-" : "";
    return result.append(shorter);
}

// The lenient reading of "status"; the caller has already handled null.
std::string statusText(const JsonNode& node) {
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

}  // namespace

TorvekApiClient::TorvekApiClient(std::shared_ptr<platform::HttpClient> httpClient,
                                 const JsonMapper& mapper, std::string baseUrl, std::string token)
    : httpClient_(std::move(httpClient)),
      mapper_(&mapper),
      baseUrl_(std::move(baseUrl)),
      token_(std::move(token)) {}

ExecutionRef TorvekApiClient::snapshot(const SnapshotRequest& request) const {
    return postJson(kSnapshotsPath, request);
}

ExecutionRef TorvekApiClient::restore(const RestoreRequest& request) const {
    return postJson(kRestoresPath, request);
}

ExecutionRef TorvekApiClient::getExecution(std::int64_t id) const {
    return getJson(std::string(kExecutionsPath) + std::to_string(id));
}

template <typename Request>
ExecutionRef TorvekApiClient::postJson(std::string_view path, const Request& request) const {
    return mapFailures(token_, [&] {
        // Written first: a body that cannot be written sends nothing.
        std::string body = mapper_->write(request);
        platform::HttpRequestBuilder builder = authenticated(path);
        builder.header("Content-Type", "application/json");
        builder.POST(std::move(body));
        return send(std::move(builder).build());
    });
}

ExecutionRef TorvekApiClient::getJson(std::string_view path) const {
    return mapFailures(token_, [&] { return send(authenticated(path).build()); });
}

platform::HttpRequestBuilder TorvekApiClient::authenticated(std::string_view path) const {
    platform::HttpRequestBuilder builder(baseUrl_ + std::string(path));
    builder.timeout(base::Duration::ofSeconds(kResponseTimeoutSeconds));
    builder.GET();
    builder.header("Authorization", "Bearer " + token_);
    builder.header("Accept", "application/json");
    return builder;
}

ExecutionRef TorvekApiClient::send(const platform::HttpRequest& request) const {
    if (!httpClient_) throw std::logic_error("the API client has no HTTP client");
    platform::HttpResponse response = httpClient_->send(request);
    if (response.status < 200 || response.status > 299) {
        throw ApiException(response.status, withoutToken(std::move(response.body), token_));
    }
    return parseExecution(response.body);
}

ExecutionRef TorvekApiClient::parseExecution(const std::string& body) const {
    try {
        const JsonTree tree = mapper_->readTree(body);
        const std::optional<JsonNode> root = tree.root();
        const std::optional<JsonNode> id = root ? root->member("id") : std::nullopt;
        if (!id || id->kind() == JsonKind::kNull) {
            throw CliException("response is missing execution id");
        }
        std::optional<std::string> status;
        const std::optional<JsonNode> statusNode = root->member("status");
        if (statusNode && statusNode->kind() != JsonKind::kNull) {
            status = withoutToken(statusText(*statusNode), token_);  // the waiter may print it
        }
        return ExecutionRef{idValue(*id), std::move(status)};
    } catch (const CliException&) {
        throw;
    } catch (const std::exception&) {
        // The reason stays here: the user reads one fixed message for every unreadable answer.
        throw CliException("unable to parse execution response");
    }
}

}  // namespace torvek::api
