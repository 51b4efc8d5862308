/*
 * Builds the wording of usage errors by plain concatenation; joinQuoted and describeOption take
 * their quotes from quoted, which escapes nothing, so a quote inside the text stays as it is.
 */
#include "cmdline/message_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    result += text;
    result += '\'';
    return result;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string result;
    for (const auto& item : items) {
        if (!result.empty()) result += separator;
        result += item;
    }
    return result;
}

std::string joinQuoted(const std::vector<std::string>& items) {
    std::string result;
    for (const auto& item : items) {
        // A quoted item holds at least its two quotes, so result is empty only before the first
        // item, and an empty item still shows as ''.
        if (!result.empty()) result += ", ";
        result += quoted(item);
    }
    return result;
}

std::string describeOption(const OptionSpec& option, std::string_view typedName) {
    std::string text = "option " + quoted(typedName);
    if (!option.paramLabel.empty()) text += " (" + option.paramLabel + ")";
    return text;
}

}  // namespace cmdline
