#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cli/api/tag_map.h"

namespace torvek::api {

// What the restore command asks the service to do. Members in body order; an absent member is
// left out of the body. Nothing is trimmed or tested here.
struct RestoreRequest {
    RestoreRequest() = default;
    RestoreRequest(std::optional<std::string> agent, std::optional<std::string> targetDatasource,
                   std::optional<TagMap> tags, std::optional<std::int64_t> versionId,
                   std::optional<std::string> confirmDatasource)
        : agent(std::move(agent)),
          targetDatasource(std::move(targetDatasource)),
          tags(std::move(tags)),
          versionId(versionId),
          confirmDatasource(std::move(confirmDatasource)) {}

    std::optional<std::string> agent;
    std::optional<std::string> targetDatasource;
    std::optional<TagMap> tags;
    std::optional<std::int64_t> versionId;
    std::optional<std::string> confirmDatasource;

    // 31 * hash + member hash over the members in order; absent members hash to 0.
    std::int32_t hashCode() const;
    // "RestoreRequest[agent=..., targetDatasource=..., tags={...}, versionId=...,
    // confirmDatasource=...]", absent as "null".
    std::string toString() const;

    friend bool operator==(const RestoreRequest&, const RestoreRequest&) = default;
};

}  // namespace torvek::api
