/*
 * Walks the arguments once from left to right, descending a level whenever one names a subcommand
 * of the current command. Everything else is tried as an exact option name, then as "name=value",
 * then as a cluster of flags, and is otherwise recorded as unmatched. Problems are collected
 * rather than thrown, so matching runs to the end and the caller decides which one to report.
 * Options are known by their index in the spec, which must not change while a level is in use.
 */
#include "cmdline/matcher.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdline/message_text.h"

namespace cmdline {

Level::Level(const CommandSpec& command) : spec(&command), counts(command.options().size()) {
    const auto& options = command.options();
    for (size_t i = 0; i < options.size(); ++i) {
        // emplace leaves an existing entry alone, so a name declared twice belongs to the option
        // added first.
        for (const auto& name : options[i].names) names.emplace(name, NamedOption{i});
        if (hasNegatedName(options[i])) {
            names.emplace(negatedName(longName(options[i])), NamedOption{i, true});
        }
    }
}

const NamedOption* Level::find(std::string_view name) const {
    auto found = names.find(name);
    return found == names.end() ? nullptr : &found->second;
}

const CommandSpec* Level::subcommand(std::string_view name) const {
    for (const auto& sub : spec->subcommands()) {
        if (sub->name() == name) return sub.get();
    }
    return nullptr;
}

namespace {

// The next argument is taken as the value unless it is itself an option or command here.
bool canBeValue(const Level& level, const std::string& next) {
    // Only names known at this level are refused: an undeclared "-5" can be a value, while
    // "--wait=x" cannot if "--wait" is declared.
    if (next == "--" || level.subcommand(next) != nullptr) return false;
    if (level.find(next) != nullptr) return false;
    auto eq = next.find('=');
    return eq == std::string::npos || level.find(std::string_view(next).substr(0, eq)) == nullptr;
}

// "--data=x": an option that takes a value, joined at the first "=".
std::optional<size_t> joinedOption(const Level& level, const std::string& arg) {
    auto eq = arg.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const NamedOption* named = level.find(std::string_view(arg).substr(0, eq));
    if (named == nullptr || named->negated) return std::nullopt;
    // A flag takes no joined value, so "--wait=true" is left to end up unmatched.
    if (level.option(named->index).arity == OptionSpec::Arity::Flag) return std::nullopt;
    return named->index;
}

}  // namespace

void Matcher::match(const std::vector<std::string>& args) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded) {
            // No command takes plain arguments, so whatever follows "--" is unmatched, a second
            // "--" included.
            unmatched.push_back({i, arg, chain.back().spec, true});
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (const CommandSpec* sub = chain.back().subcommand(arg)) {
            // Growing the chain may move its levels, so chain.back() is fetched anew for each
            // argument. There is no way back up: later options are looked up in the subcommand
            // alone.
            chain.emplace_back(*sub);
        } else {
            // The result is the last index consumed; the loop's own increment then steps past it.
            i = matchOption(chain.back(), args, i);
        }
    }
}

size_t Matcher::matchOption(Level& level, const std::vector<std::string>& args, size_t at) {
    const std::string& arg = args[at];
    if (const NamedOption* named = level.find(arg)) return matchNamed(level, *named, args, at);
    if (auto joined = joinedOption(level, arg)) {
        auto name = std::string_view(arg).substr(0, arg.find('='));
        // Only the first "=" splits: "--data=a=b" gives the name "--data" and the value "a=b", and
        // "--data=" gives an empty value.
        value(level, *joined, std::string(name), arg.substr(name.size() + 1), at);
        return at;
    }
    if (cluster(level, arg, at)) return at;
    return matchUnknown(level, args, at);
}

size_t Matcher::matchNamed(Level& level, NamedOption named, const std::vector<std::string>& args,
                           size_t at) {
    const std::string& arg = args[at];
    if (level.option(named.index).arity == OptionSpec::Arity::Flag) {
        flag(level, named.index, arg, named.negated, at);
        return at;
    }
    if (at + 1 < args.size() && canBeValue(level, args[at + 1])) {
        value(level, named.index, arg, args[at + 1], at);
        return at + 1;
    }
    // Only the option is consumed here, so the argument that could not be its value is still
    // matched in its own right.
    shapeError(at, level,
               "Missing required parameter for " + describeOption(level.option(named.index), arg));
    return at;
}

size_t Matcher::matchUnknown(const Level& level, const std::vector<std::string>& args, size_t at) {
    const std::string& arg = args[at];
    unmatched.push_back({at, arg, level.spec});
    // In "--url x" the word after the unknown option is most likely its value; the option alone
    // is the mistake to report.
    if (looksLikeOption(arg) && arg.find('=') == std::string::npos && at + 1 < args.size() &&
        !looksLikeOption(args[at + 1]) && level.subcommand(args[at + 1]) == nullptr) {
        return at + 1;
    }
    return at;
}

// "-hV": one-letter flags given together.
bool Matcher::cluster(Level& level, const std::string& arg, size_t at) {
    if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') return false;
    struct Flag {
        size_t index;
        std::string name;
    };
    // All letters are checked before any flag is applied. With "-hx" and no "-x" declared, help
    // stays unset and the whole argument goes on to be unmatched.
    std::vector<Flag> flags;
    for (size_t k = 1; k < arg.size(); ++k) {
        std::string name = {'-', arg[k]};
        const NamedOption* named = level.find(name);
        if (named == nullptr || level.option(named->index).arity != OptionSpec::Arity::Flag) {
            return false;
        }
        flags.push_back({named->index, std::move(name)});
    }
    for (const Flag& given : flags) flag(level, given.index, given.name, false, at);
    return true;
}

void Matcher::flag(Level& level, size_t index, const std::string& typedName, bool negated,
                   size_t at) {
    const OptionSpec& option = level.option(index);
    // Help and version return before the counting, so repeating them is no error.
    if (option.role == OptionSpec::Role::Help) {
        level.help = true;
        return;
    }
    if (option.role == OptionSpec::Role::Version) {
        level.version = true;
        return;
    }
    if (level.counts[index]++ > 0) {
        // "--wait" and "--no-wait" are one option: a repeat is reported under its own name.
        shapeError(at, level,
                   describeOption(option, longName(option)) + " should be specified only once");
        return;
    }
    // A flag is stored as text like any other value, so both kinds share one list of occurrences.
    level.given.push_back({index, typedName, negated ? "false" : "true"});
}

void Matcher::value(Level& level, size_t index, std::string typedName, std::string text,
                    size_t at) {
    const OptionSpec& option = level.option(index);
    // Only a Single option refuses a repeat, keeping its first value; other options taking values
    // gather one occurrence per use, in the order typed.
    if (option.arity == OptionSpec::Arity::Single && level.counts[index] > 0) {
        shapeError(at, level, describeOption(option, typedName) + " should be specified only once");
        return;
    }
    ++level.counts[index];
    level.given.push_back({index, std::move(typedName), std::move(text)});
}

void Matcher::shapeError(size_t at, const Level& level, std::string message) {
    // Arguments are read in order, so the first error kept also has the lowest index. The caller
    // compares that index with the first unmatched argument's to report whichever came earlier.
    if (!firstShapeError) firstShapeError = ShapeError{at, {level.spec, std::move(message), {}}};
}

}  // namespace cmdline
