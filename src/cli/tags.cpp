/*
 * Splits each tag text at its first "=" into a trimmed name and an untouched value, and stops at
 * the first text without a name.
 */
#include "cli/tags.h"

#include "base/text.h"

namespace torvek {

api::TagMap Tags::parse(const std::vector<std::string>& values, const cmdline::CommandSpec& spec) {
    api::TagMap tags;
    for (const std::string& element : values) {
        if (base::isBlank(element))
            throw cmdline::ParameterException(spec, "tag must be name=value");
        std::size_t equals = element.find('=');
        // A text without "=" yields an empty name, so "abc" and "=abc" fail in the same check, and
        // the substr below always has a real position. "a=b=c" gives the name "a" and the value
        // "b=c".
        std::string_view name = equals == std::string::npos
                                    ? std::string_view()
                                    : base::trim(std::string_view(element).substr(0, equals));
        if (name.empty()) {
            throw cmdline::ParameterException(spec, "tag must be name=value: " + element);
        }
        tags.put(std::string(name), element.substr(equals + 1));
    }
    return tags;
}

}  // namespace torvek
