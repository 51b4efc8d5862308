/*
 * Hashes and prints a snapshot request, taking the members in the same order in both.
 */
#include "cli/api/snapshot_request.h"

#include "cli/api/hash_code.h"
#include "cli/api/request_text.h"

namespace torvek::api {

std::int32_t SnapshotRequest::hashCode() const {
    std::int32_t hash = 0;
    // Order counts: if the first two members hash to 1 and 2, the running hash is 31 * 1 + 2 = 33;
    // swapped, it is 63.
    hash = combineHash(hash, api::hashCode(data));
    hash = combineHash(hash, api::hashCode(agent));
    hash = combineHash(hash, api::hashCode(flow));
    hash = combineHash(hash, tags ? tags->hashCode() : 0);
    hash = combineHash(hash, api::hashCode(descript));
    return hash;
}

std::string SnapshotRequest::toString() const {
    return detail::RecordText("SnapshotRequest")
        .add("data", data)
        .add("agent", agent)
        .add("flow", flow)
        .add("tags", tags)
        .add("descript", descript)
        .finish();
}

}  // namespace torvek::api
