#pragma once

#include <cstddef>
#include <string_view>

namespace cmdline {

// Optimal string alignment distance (Levenshtein plus adjacent transpositions).
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace cmdline
