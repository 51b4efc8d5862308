/*
 * Carries the parsed command line into the option fields and returns the first usage error, if
 * there is one. It works in three steps over the whole chain of levels: typed values, then the
 * check for missing required options, then defaults. Typed values and defaults share one
 * conversion path, which turns a converter's exception into an error tied to a command. Fields
 * already set stay set when a later value or step fails.
 */
#include "cmdline/apply_values.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cmdline/errors.h"
#include "cmdline/message_text.h"
#include "cmdline/option_names.h"

namespace cmdline {
namespace {

// Hands one value to its option's converter; a refusal becomes the usage error to report.
std::optional<UsageError> apply(const Level& level, const OptionSpec& option,
                                const std::string& typedName, const std::string& value) {
    // An option without a converter accepts its value silently.
    if (!option.apply) return std::nullopt;
    std::string invalid = "Invalid value for option " + quoted(typedName) + ": ";
    try {
        option.apply(value);
        return std::nullopt;
    } catch (const ParameterException& e) {
        // This exception already names its command and carries a finished message, so neither the
        // level nor the "Invalid value" prefix is added.
        return UsageError{&e.command(), e.message(), {}};
    } catch (const TypeConversionException& e) {
        return UsageError{level.spec, invalid + e.message(), {}};
    } catch (const std::exception& e) {
        // A numeric failure, or any other failure of a converter.
        return UsageError{level.spec,
                          invalid + "cannot convert " + quoted(value) + " to " + option.typeName +
                              " (" + base::messageOf(e) + ")",
                          {}};
    }
}

std::optional<UsageError> applyGiven(const Level& level) {
    // Occurrences are applied in stored order, so a repeated option calls its converter once per
    // occurrence, and the first refusal stops the rest.
    for (const Occurrence& occurrence : level.given) {
        if (auto error = apply(level, level.option(occurrence.option), occurrence.typedName,
                               occurrence.value)) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<UsageError> missingRequired(const Level& level) {
    std::vector<std::string> missing;
    const auto& options = level.spec->options();
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& option = options[i];
        // counts is indexed in parallel with the spec's options. A default value is not considered
        // here, so a required option must be typed even if it has one.
        if (!option.required || level.counts[i] > 0 || option.names.empty()) continue;
        std::string text = longName(option);
        // An option that takes a value is shown with its label, as in "--agent=" followed by
        // paramLabel, while a flag is shown by name alone.
        if (option.arity != OptionSpec::Arity::Flag) text += "=" + option.paramLabel;
        missing.push_back(std::move(text));
    }
    if (missing.empty()) return std::nullopt;
    return UsageError{level.spec,
                      std::string("Missing required option") + (missing.size() > 1 ? "s" : "") +
                          ": " + joinQuoted(missing),
                      {}};
}

// Defaults take the same road as typed values, so a default converts like one.
std::optional<UsageError> applyDefaults(const Level& level) {
    const auto& options = level.spec->options();
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& option = options[i];
        // A typed option skips its default entirely, so the default cannot overwrite the typed
        // value or add to a list.
        if (level.counts[i] > 0 || !option.defaultValue || option.names.empty()) continue;
        if (auto error = apply(level, option, longName(option), *option.defaultValue)) {
            return error;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<UsageError> applyValues(const std::vector<Level>& chain) {
    // The steps form the outer loop, so a bad typed value in a subcommand is reported before a
    // missing option of its parent. Defaults are converted only after both earlier steps have
    // passed for the full chain.
    for (auto step : {applyGiven, missingRequired, applyDefaults}) {
        for (const Level& level : chain) {
            if (auto error = step(level)) return error;
        }
    }
    return std::nullopt;
}

}  // namespace cmdline
