#pragma once

#include <string>
#include <string_view>

namespace torvek {

// A service address as the user gave it, made ready to have a path appended: trimmed once, then
// stripped of every trailing "/" (white space before those slashes stays).
std::string stripSlash(std::string_view text);

}  // namespace torvek
