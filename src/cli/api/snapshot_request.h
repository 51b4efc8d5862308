#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cli/api/tag_map.h"

namespace torvek::api {

// What the snapshot command asks the service to do. Members in body order; an absent member is
// left out of the body. Nothing is trimmed or tested here.
struct SnapshotRequest {
    SnapshotRequest() = default;
    SnapshotRequest(std::optional<std::string> data, std::optional<std::string> agent,
                    std::optional<std::string> flow, std::optional<TagMap> tags,
                    std::optional<std::string> descript)
        : data(std::move(data)),
          agent(std::move(agent)),
          flow(std::move(flow)),
          tags(std::move(tags)),
          descript(std::move(descript)) {}

    std::optional<std::string> data;
    std::optional<std::string> agent;
    std::optional<std::string> flow;
    std::optional<TagMap> tags;
    std::optional<std::string> descript;

    // 31 * hash + member hash over the members in order; absent members hash to 0.
    std::int32_t hashCode() const;
    // "SnapshotRequest[data=..., agent=..., flow=..., tags={...}, descript=...]", absent as "null".
    std::string toString() const;

    friend bool operator==(const SnapshotRequest&, const SnapshotRequest&) = default;
};

}  // namespace torvek::api
