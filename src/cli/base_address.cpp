/*
 * Trims first, so that slashes before trailing white space are reached: " a// " gives "a".
 */
#include "cli/base_address.h"

#include "base/text.h"

namespace torvek {

std::string stripSlash(std::string_view text) {
    text = base::trim(text);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace torvek
