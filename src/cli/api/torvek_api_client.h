#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/api/execution_ref.h"
#include "cli/api/json_mapper.h"
#include "cli/api/restore_request.h"
#include "cli/api/snapshot_request.h"
#include "platform/http_client.h"

namespace torvek::api {

// The service's Integration API: one blocking exchange per operation, never repeated.
//
// Failures: ApiException for an answer outside 200..299; CliException "request failed: ..." for
// a failed exchange, "interrupted" (with the interruption flag set again), "unable to parse
// execution response" and "response is missing execution id". An address or token that no
// request may carry fails with platform::InvalidRequest while the request is built, uncaught.
class TorvekApiClient {
public:
    // The mapper is shared, not owned, and must outlive the client. Nothing is tested here.
    TorvekApiClient(std::shared_ptr<platform::HttpClient> httpClient, const JsonMapper& mapper,
                    std::string baseUrl, std::string token);

    // POST /api/v1/snapshots
    ExecutionRef snapshot(const SnapshotRequest& request) const;
    // POST /api/v1/restores
    ExecutionRef restore(const RestoreRequest& request) const;
    // GET /api/v1/executions/<id>
    ExecutionRef getExecution(std::int64_t id) const;

private:
    template <typename Request>
    ExecutionRef postJson(std::string_view path, const Request& request) const;
    ExecutionRef getJson(std::string_view path) const;
    platform::HttpRequestBuilder authenticated(std::string_view path) const;
    ExecutionRef send(const platform::HttpRequest& request) const;
    ExecutionRef parseExecution(const std::string& body) const;

    std::shared_ptr<platform::HttpClient> httpClient_;
    const JsonMapper* mapper_;
    std::string baseUrl_;
    std::string token_;
};

}  // namespace torvek::api
