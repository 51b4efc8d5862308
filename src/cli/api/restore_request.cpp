/*
 * Hashes and prints a restore request by walking its members in declaration order. A new member
 * must be added to both walks by hand, while the defaulted equality picks it up by itself.
 */
#include "cli/api/restore_request.h"

#include "cli/api/hash_code.h"
#include "cli/api/request_text.h"

namespace torvek::api {

std::int32_t RestoreRequest::hashCode() const {
    std::int32_t hash = 0;
    hash = combineHash(hash, api::hashCode(agent));
    hash = combineHash(hash, api::hashCode(targetDatasource));
    // An empty map also hashes to 0, like an absent one, though equality tells them apart.
    hash = combineHash(hash, tags ? tags->hashCode() : 0);
    hash = combineHash(hash, api::hashCode(versionId));
    hash = combineHash(hash, api::hashCode(confirmDatasource));
    return hash;
}

std::string RestoreRequest::toString() const {
    return detail::RecordText("RestoreRequest")
        .add("agent", agent)
        .add("targetDatasource", targetDatasource)
        .add("tags", tags)
        .add("versionId", versionId)
        .add("confirmDatasource", confirmDatasource)
        .finish();
}

}  // namespace torvek::api
