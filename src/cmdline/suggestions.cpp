/*
 * Looks for names near a mistyped one in two ways. Subcommands are compared in lower case, scored
 * by edit distance and sorted; options are only filtered by how they begin, with case counting.
 * Both return names in their declared spelling, and an empty list when nothing is near.
 */
#include "cmdline/suggestions.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "cmdline/edit_distance.h"
#include "cmdline/option_names.h"

namespace cmdline {
namespace {

struct Candidate {
    size_t distance;
    std::string name;
};

std::string_view withoutDashes(std::string_view text) {
    while (text.starts_with("-")) text.remove_prefix(1);
    return text;
}

}  // namespace

std::vector<std::string> similarCommands(const CommandSpec& command, std::string_view arg) {
    std::string typed = base::asciiLowered(arg);
    std::vector<Candidate> close;
    for (const auto& sub : command.subcommands()) {
        std::string name = base::asciiLowered(sub->name());
        size_t shorter = std::min(name.size(), typed.size());
        // The minimum of two keeps an empty or one-letter argument from matching by prefix alone.
        bool prefix = shorter >= 2 && (name.starts_with(typed) || typed.starts_with(name));
        // An eight-letter name allows a distance of 2, a name of five letters or fewer allows 1.
        size_t threshold = std::max<size_t>(1, name.size() / 3);
        size_t gap =
            name.size() > typed.size() ? name.size() - typed.size() : typed.size() - name.size();
        // The distance is at least the difference in length, so a hostile argument of any
        // length costs no more than a short one.
        size_t distance = gap <= threshold ? editDistance(typed, name) : gap;
        // A prefix match keeps its large distance: "snap" against "snapshot" has a gap of 4 over a
        // threshold of 2, so it is listed, but after closer names.
        if (distance <= threshold || prefix) close.push_back({distance, sub->name()});
    }
    // Stable, so names at equal distance keep the order of subcommands().
    std::stable_sort(close.begin(), close.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance;
    });
    std::vector<std::string> names;
    for (size_t i = 0; i < close.size() && i < 3; ++i) names.push_back(close[i].name);
    return names;
}

std::vector<std::string> similarOptions(const CommandSpec& command, std::string_view arg) {
    std::string_view typed = withoutDashes(arg);
    std::vector<std::string> names;
    // An argument of dashes alone would give an empty start, which every name begins with.
    if (typed.empty()) return names;
    std::string_view start = typed.substr(0, std::min<size_t>(2, typed.size()));
    for (const auto& option : command.options()) {
        for (const auto& name : option.names) {
            if (withoutDashes(name).starts_with(start)) names.push_back(name);
        }
        if (hasNegatedName(option)) {
            std::string negated = negatedName(longName(option));
            // The "no-" counts as part of the name, so a typed "--nowait" brings up the negated
            // form of each negatable flag.
            if (withoutDashes(negated).starts_with(start)) names.push_back(negated);
        }
    }
    return names;
}

}  // namespace cmdline
