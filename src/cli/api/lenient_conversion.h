#pragma once

#include <cstdint>
#include <string>

#include "cli/api/json_mapper.h"

namespace torvek::api {

// How an answer's "id" and "status" are read whatever JSON value the service puts there. Both
// work from the number's exact text, never through a double on the way, and neither fails.

// A number as a signed 64-bit id: an integer beyond the range clamped to its end, one with a
// fraction or an exponent truncated toward zero and clamped likewise. A string, trimmed, is read
// the same way, except that an integer beyond the range is 0. true is 1; anything else, a
// string that is no number included, is 0.
std::int64_t lenientId(const JsonNode& node);

// A string as it is; an integer as its digits ("-0" as "0"); any other number as the shortest
// text that reads back as the same double (as written when a double cannot hold it); "true" or
// "false"; the empty text for anything else.
std::string lenientStatus(const JsonNode& node);

}  // namespace torvek::api
