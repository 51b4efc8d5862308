// "--tag" values, one per input line: either a map that holds every name once, trimmed, with the
// last value given for it and in the order of first appearance, or the usage error for the first
// malformed value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cli/tags.h"
#include "cmdline/command_line.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One object serves all inputs and is not destroyed at exit. Its address matters: the usage
    // error must refer to this very command.
    static cmdline::CommandSpec& spec = *new cmdline::CommandSpec();
    // The comma expression lets a static initializer set the name once, on the first input,
    // instead of on each call.
    static const bool named = (spec.name("snapshot"), true);
    (void)named;

    const std::vector<std::string> values = fuzz::split(fuzz::asText(data, size), '\n');
    const std::string input(fuzz::asText(data, size));

    // Where the first malformed value stands, by the rules of a tag.
    std::size_t firstBad = values.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t equals = values[i].find('=');
        // The test for a missing "=" has to come before the substr, which would otherwise take the
        // whole value as the name. "a=" is well formed with an empty value, while " =x" is not,
        // since its name trims to nothing.
        if (base::isBlank(values[i]) || equals == std::string::npos ||
            base::trim(std::string_view(values[i]).substr(0, equals)).empty()) {
            firstBad = i;
            break;
        }
    }

    try {
        const torvek::api::TagMap tags = torvek::Tags::parse(values, spec);
        fuzz::check(firstBad == values.size(), "a malformed tag was accepted", input);
        // Names are compared after trimming, so "a=1", "b=2", " a =3" give the order a, b.
        std::vector<std::string> order;
        for (const std::string& value : values) {
            const std::size_t equals = value.find('=');
            const std::string name(base::trim(std::string_view(value).substr(0, equals)));
            bool seen = false;
            for (const std::string& earlier : order) seen = seen || earlier == name;
            if (!seen) order.push_back(name);
        }
        // Also guards order[position++] below: a map with more entries than names aborts here.
        fuzz::check(tags.size() == order.size(), "wrong number of tags", input);
        std::size_t position = 0;
        for (const auto& [name, value] : tags) {
            fuzz::check(name == order[position++], "tags out of order", input);
            std::string last;
            // Later matches overwrite earlier ones, so " a =3" wins over "a=1". Only the name is
            // trimmed, and the split is at the first "=": "a= b=c" holds " b=c".
            for (const std::string& given : values) {
                const std::size_t equals = given.find('=');
                if (base::trim(std::string_view(given).substr(0, equals)) == name) {
                    last = given.substr(equals + 1);
                }
            }
            fuzz::check(value == last, "a tag does not hold its last value", input);
            fuzz::check(tags.get(name) != nullptr && *tags.get(name) == value,
                        "get disagrees with iteration", input);
        }
    } catch (const cmdline::ParameterException& error) {
        // Has to precede values[firstBad], which would be out of range if each value were well
        // formed.
        fuzz::check(firstBad < values.size(), "a well-formed tag list was refused", input);
        const std::string& bad = values[firstBad];
        const std::string expected = base::isBlank(bad) ? std::string("tag must be name=value")
                                                        : "tag must be name=value: " + bad;
        fuzz::check(error.message() == expected, "wrong message for the first malformed tag",
                    input);
        // Compares addresses, not contents, so an equal copy of the command would not pass.
        fuzz::check(&error.command() == &spec, "usage error against another command", input);
    }
    return 0;
}
