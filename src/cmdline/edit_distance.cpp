/*
 * Fills the distance table row by row over the bytes of both strings, keeping three rows, so
 * memory grows with the length of b alone.
 */
#include "cmdline/edit_distance.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace cmdline {

std::size_t editDistance(std::string_view a, std::string_view b) {
    // Three rows of the table: two back (for transpositions), the last, and the one being filled.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // For "ab" and "ba" the three plain edits give 2 in the last cell; before[0] + 1 gives
            // 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // After both swaps previous is the row just filled, and current is the oldest buffer, free
        // to overwrite.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace cmdline
