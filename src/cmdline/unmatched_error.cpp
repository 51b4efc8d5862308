/*
 * Turns the arguments nothing matched into one UsageError. The whole list decides the wording of
 * the message, while the first item alone supplies the command, the index and the suggestions. The
 * list must not be empty, because front() is read without a check.
 */
#include "cmdline/unmatched_error.h"

#include <string>
#include <vector>

#include "cmdline/message_text.h"
#include "cmdline/suggestions.h"

namespace cmdline {
namespace {

// Gives at most one line; with no similar name it gives none, and report then prints the usage.
std::vector<std::string> suggestionsFor(const Unmatched& first) {
    std::vector<std::string> lines;
    if (first.looksLikeOption()) {
        auto names = similarOptions(*first.command, first.text);
        if (!names.empty()) lines.push_back("Possible solutions: " + join(names, ", "));
    } else if (!first.command->subcommands().empty()) {
        auto names = similarCommands(*first.command, first.text);
        if (!names.empty()) lines.push_back("Did you mean: " + join(names, " or ") + "?");
    }
    return lines;
}

}  // namespace

UsageError unmatchedError(const std::vector<Unmatched>& unmatched) {
    std::vector<std::string> texts;
    bool allOptions = true;
    for (const auto& item : unmatched) {
        texts.push_back(item.text);
        // One plain argument among options is enough to switch to the index wording.
        allOptions = allOptions && item.looksLikeOption();
    }
    bool several = texts.size() > 1;
    const Unmatched& first = unmatched.front();
    UsageError error{first.command, {}, suggestionsFor(first)};
    if (allOptions) {
        error.message =
            std::string("Unknown option") + (several ? "s" : "") + ": " + joinQuoted(texts);
    } else {
        // Gives "Unmatched argument at index 2: 'a'" or "Unmatched arguments from index 2: 'a',
        // 'b'".
        error.message = std::string("Unmatched argument") + (several ? "s from" : " at") +
                        " index " + std::to_string(first.index) + ": " + joinQuoted(texts);
    }
    return error;
}

}  // namespace cmdline
