#include "cli/api/torvek_api_client.h"

#include <utility>

#include "base/duration.h"
#include "cli/api/api_exception.h"
#include "cli/api/lenient_conversion.h"
#include "cli/cli_exception.h"
#include "platform/interruption.h"

namespace torvek::api {

namespace {

constexpr std::string_view kSnapshotsPath = "/api/v1/snapshots";
constexpr std::string_view kRestoresPath = "/api/v1/restores";
constexpr std::string_view kExecutionsPath = "/api/v1/executions/";
constexpr std::int64_t kResponseTimeoutSeconds = 30;

constexpr std::string_view kTokenMask = "[token]";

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
            status = withoutToken(lenientStatus(*statusNode), token_);  // the waiter may print it
        }
        return ExecutionRef{lenientId(*id), std::move(status)};
    } catch (const CliException&) {
        throw;
    } catch (const std::exception&) {
        // The reason stays here: the user reads one fixed message for every unreadable answer.
        throw CliException("unable to parse execution response");
    }
}

}  // namespace torvek::api
