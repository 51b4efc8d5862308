#include "cmdline/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "cmdline/option_names.h"

namespace cmdline {

ParameterException::ParameterException(const CommandSpec& command, const std::string& message)
    : Failure(message), command_(&command) {}

OptionSpec namedOption(std::string name, const std::string& member, std::string description) {
    OptionSpec spec;
    spec.names = {std::move(name)};
    spec.paramLabel = "<" + member + ">";
    spec.description = std::move(description);
    return spec;
}

OptionSpec textOption(std::string name, std::string member, std::optional<std::string>& target,
                      std::string description) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    spec.apply = [&target](const std::string& value) { target = value; };
    return spec;
}

OptionSpec listOption(std::string name, std::string member, std::vector<std::string>& target,
                      std::string description) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    spec.arity = OptionSpec::Arity::Repeatable;
    spec.apply = [&target](const std::string& value) { target.push_back(value); };
    return spec;
}

OptionSpec flagOption(std::string name, const std::string& member, bool& target,
                      std::string description, bool negatable, std::string defaultValue) {
    OptionSpec spec = namedOption(std::move(name), member, std::move(description));
    spec.arity = OptionSpec::Arity::Flag;
    spec.negatable = negatable;
    if (!defaultValue.empty()) spec.defaultValue = std::move(defaultValue);
    spec.apply = [&target](const std::string& value) {
        if (value == "true") {
            target = true;
        } else if (value == "false") {
            target = false;
        } else {
            throw TypeConversionException("'" + value + "' is not a boolean");
        }
    };
    return spec;
}

std::int64_t parseLong(const std::string& value) {
    auto refuse = [&value]() { return TypeConversionException("'" + value + "' is not a long"); };
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size()) throw refuse();
    // Accumulated as a negative number, whose range holds the most negative int64 too.
    std::int64_t result = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < value.size(); ++i) {
        char c = value[i];
        if (!base::isAsciiDigit(c)) throw refuse();
        int digit = c - '0';
        if (result < (kMin + digit) / 10) throw refuse();
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == kMin) throw refuse();
        result = -result;
    }
    return result;
}

CommandSpec& CommandSpec::name(std::string name) {
    name_ = std::move(name);
    return *this;
}

CommandSpec& CommandSpec::description(std::string description) {
    description_ = std::move(description);
    return *this;
}

CommandSpec& CommandSpec::mixinStandardHelpOptions() {
    OptionSpec help;
    help.names = {"-h", "--help"};
    help.description = "Show this help message and exit.";
    help.arity = OptionSpec::Arity::Flag;
    help.role = OptionSpec::Role::Help;
    options_.push_back(std::move(help));

    OptionSpec version;
    version.names = {"-V", "--version"};
    version.description = "Print version information and exit.";
    version.arity = OptionSpec::Arity::Flag;
    version.role = OptionSpec::Role::Version;
    options_.push_back(std::move(version));
    return *this;
}

CommandSpec& CommandSpec::versionProvider(std::function<std::vector<std::string>()> provider) {
    version_ = std::move(provider);
    return *this;
}

CommandSpec& CommandSpec::addOption(OptionSpec option) {
    options_.push_back(std::move(option));
    return *this;
}

CommandSpec& CommandSpec::addSubcommand(std::unique_ptr<Command> command) {
    auto child = std::make_unique<CommandSpec>();
    child->parent_ = this;
    command->declare(*child);
    subcommands_.push_back(std::move(child));
    commands_.push_back(std::move(command));
    return *this;
}

CommandSpec& CommandSpec::runner(std::function<int()> run) {
    runner_ = std::move(run);
    return *this;
}

std::string CommandSpec::qualifiedName() const {
    std::string result = name_;
    for (const CommandSpec* up = parent_; up != nullptr; up = up->parent_) {
        result = up->name_ + " " + result;
    }
    return result;
}

namespace {

class NullWriter : public base::LineWriter {
protected:
    void writeLine(std::string_view) override {}
};

NullWriter& nullWriter() {
    static NullWriter writer;
    return writer;
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string joinQuoted(const std::vector<std::string>& items) {
    std::string result;
    for (const auto& item : items) {
        if (!result.empty()) result += ", ";
        result += quoted(item);
    }
    return result;
}

// "option '--data' (<data>)", a flag's "option '--wait' (<wait>)" alike.
std::string describeOption(const OptionSpec& option, std::string_view typedName) {
    std::string text = "option " + quoted(typedName);
    if (!option.paramLabel.empty()) text += " (" + option.paramLabel + ")";
    return text;
}

bool looksLikeOption(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-';
}

// Optimal string alignment distance (Levenshtein plus adjacent transpositions).
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Command names close to a mistyped one, closest first, at most three. Letter case does not
// count; a name is close when a third of its letters (at least one) would have to change, or when
// one of the two begins with the other and the shorter has two letters or more.
std::vector<std::string> similarCommands(const CommandSpec& command, std::string_view arg) {
    std::string typed = base::asciiLowered(arg);
    std::vector<std::pair<size_t, std::string>> close;
    for (const auto& sub : command.subcommands()) {
        std::string name = base::asciiLowered(sub->name());
        size_t shorter = std::min(name.size(), typed.size());
        bool prefix = shorter >= 2 && (name.starts_with(typed) || typed.starts_with(name));
        size_t threshold = std::max<size_t>(1, name.size() / 3);
        size_t gap =
            name.size() > typed.size() ? name.size() - typed.size() : typed.size() - name.size();
        // The distance is at least the difference in length, so a hostile argument of any
        // length costs no more than a short one.
        size_t distance = gap <= threshold ? editDistance(typed, name) : gap;
        if (distance <= threshold || prefix) close.emplace_back(distance, sub->name());
    }
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < close.size() && i < 3; ++i) names.push_back(close[i].second);
    return names;
}

std::string_view withoutDashes(std::string_view text) {
    while (text.starts_with("-")) text.remove_prefix(1);
    return text;
}

std::vector<std::string> similarOptions(const CommandSpec& command, std::string_view arg) {
    std::string_view typed = withoutDashes(arg);
    std::vector<std::string> names;
    if (typed.empty()) return names;
    std::string_view start = typed.substr(0, std::min<size_t>(2, typed.size()));
    for (const auto& option : command.options()) {
        for (const auto& name : option.names) {
            if (withoutDashes(name).starts_with(start)) names.push_back(name);
        }
        if (option.negatable && option.arity == OptionSpec::Arity::Flag && !option.names.empty() &&
            longName(option).starts_with("--")) {
            std::string negated = negatedName(longName(option));
            if (withoutDashes(negated).starts_with(start)) names.push_back(negated);
        }
    }
    return names;
}

struct Occurrence {
    size_t option;
    std::string typedName;
    std::string value;  // "true" / "false" for a flag
};

// One command of the matched chain and what the arguments said to it.
struct Level {
    const CommandSpec* spec;
    std::map<std::string, std::pair<size_t, bool>, std::less<>> names;  // name -> option, negated
    std::vector<Occurrence> given;
    std::vector<size_t> counts;
    bool help = false;
    bool version = false;

    explicit Level(const CommandSpec& command) : spec(&command), counts(command.options().size()) {
        const auto& options = command.options();
        for (size_t i = 0; i < options.size(); ++i) {
            for (const auto& name : options[i].names) names.emplace(name, std::make_pair(i, false));
            if (options[i].negatable && options[i].arity == OptionSpec::Arity::Flag &&
                !options[i].names.empty() && longName(options[i]).starts_with("--")) {
                names.emplace(negatedName(longName(options[i])), std::make_pair(i, true));
            }
        }
    }

    const OptionSpec& option(size_t index) const { return spec->options()[index]; }

    const CommandSpec* subcommand(std::string_view name) const {
        for (const auto& sub : spec->subcommands()) {
            if (sub->name() == name) return sub.get();
        }
        return nullptr;
    }
};

struct UsageError {
    const CommandSpec* command;
    std::string message;
    std::vector<std::string> suggestions;  // one line; empty: show the usage instead
};

struct Unmatched {
    size_t index;
    std::string text;
    const CommandSpec* command;
    bool afterEndOfOptions = false;  // after "--" even "--wait" is a plain argument

    bool looksLikeOption() const { return !afterEndOfOptions && cmdline::looksLikeOption(text); }
};

// Reads the arguments into the chain of commands. Values are only collected here; they are
// converted after help and version have had their say.
class Matcher {
public:
    explicit Matcher(const CommandSpec& root) { chain.emplace_back(root); }

    void match(const std::vector<std::string>& args) {
        bool optionsEnded = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            Level& level = chain.back();
            if (optionsEnded) {
                unmatched.push_back({i, arg, level.spec, true});
            } else if (arg == "--") {
                optionsEnded = true;
            } else if (const CommandSpec* sub = level.subcommand(arg)) {
                chain.emplace_back(*sub);
            } else if (auto found = level.names.find(arg); found != level.names.end()) {
                auto [index, negated] = found->second;
                if (level.option(index).arity == OptionSpec::Arity::Flag) {
                    flag(level, index, arg, negated, i);
                } else if (i + 1 < args.size() && canBeValue(level, args[i + 1])) {
                    value(level, index, arg, args[i + 1], i);
                    ++i;
                } else {
                    shapeError(i, level,
                               "Missing required parameter for " +
                                   describeOption(level.option(index), arg));
                }
            } else if (auto joined = joinedOption(level, arg)) {
                auto name = std::string_view(arg).substr(0, arg.find('='));
                value(level, *joined, std::string(name), arg.substr(name.size() + 1), i);
            } else if (!cluster(level, arg, i)) {
                unmatched.push_back({i, arg, level.spec});
                // In "--url x" the word after the unknown option is most likely its value; the
                // option alone is the mistake to report.
                if (looksLikeOption(arg) && arg.find('=') == std::string::npos &&
                    i + 1 < args.size() && !looksLikeOption(args[i + 1]) &&
                    level.subcommand(args[i + 1]) == nullptr) {
                    ++i;
                }
            }
        }
    }

    std::vector<Level> chain;
    std::vector<Unmatched> unmatched;
    std::optional<std::pair<size_t, UsageError>> firstShapeError;

private:
    // The next argument is taken as the value unless it is itself an option or command here.
    static bool canBeValue(const Level& level, const std::string& next) {
        if (next == "--" || level.subcommand(next) != nullptr) return false;
        if (level.names.contains(next)) return false;
        auto eq = next.find('=');
        return eq == std::string::npos ||
               !level.names.contains(std::string_view(next).substr(0, eq));
    }

    // "--data=x": an option that takes a value, joined at the first "=".
    static std::optional<size_t> joinedOption(const Level& level, const std::string& arg) {
        auto eq = arg.find('=');
        if (eq == std::string::npos) return std::nullopt;
        auto found = level.names.find(std::string_view(arg).substr(0, eq));
        if (found == level.names.end() || found->second.second) return std::nullopt;
        if (level.option(found->second.first).arity == OptionSpec::Arity::Flag) return std::nullopt;
        return found->second.first;
    }

    // "-hV": one-letter flags given together.
    bool cluster(Level& level, const std::string& arg, size_t at) {
        if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') return false;
        std::vector<std::pair<size_t, std::string>> flags;
        for (size_t k = 1; k < arg.size(); ++k) {
            std::string name = {'-', arg[k]};
            auto found = level.names.find(name);
            if (found == level.names.end() ||
                level.option(found->second.first).arity != OptionSpec::Arity::Flag) {
                return false;
            }
            flags.emplace_back(found->second.first, std::move(name));
        }
        for (auto& [index, name] : flags) flag(level, index, name, false, at);
        return true;
    }

    void flag(Level& level, size_t index, const std::string& typedName, bool negated, size_t at) {
        const OptionSpec& option = level.option(index);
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
            shapeError(
                at, level,
                describeOption(option, option.names.back()) + " should be specified only once");
            return;
        }
        level.given.push_back({index, typedName, negated ? "false" : "true"});
    }

    void value(Level& level, size_t index, std::string typedName, std::string text, size_t at) {
        const OptionSpec& option = level.option(index);
        if (option.arity == OptionSpec::Arity::Single && level.counts[index] > 0) {
            shapeError(at, level,
                       describeOption(option, typedName) + " should be specified only once");
            return;
        }
        ++level.counts[index];
        level.given.push_back({index, std::move(typedName), std::move(text)});
    }

    void shapeError(size_t at, const Level& level, std::string message) {
        if (!firstShapeError)
            firstShapeError.emplace(at, UsageError{level.spec, std::move(message), {}});
    }
};

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return base::messageOf(e);
    } catch (...) {
        return "unknown failure";
    }
}

void report(base::LineWriter& err, const UsageError& error) {
    err.println(error.message);
    if (!error.suggestions.empty()) {
        for (const auto& line : error.suggestions) err.println(line);
    } else {
        for (const auto& line : error.command->usage()) err.println(line);
    }
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string result;
    for (const auto& item : items) {
        if (!result.empty()) result += separator;
        result += item;
    }
    return result;
}

UsageError unmatchedError(const std::vector<Unmatched>& unmatched) {
    std::vector<std::string> texts;
    bool allOptions = true;
    for (const auto& item : unmatched) {
        texts.push_back(item.text);
        allOptions = allOptions && item.looksLikeOption();
    }
    bool several = texts.size() > 1;
    const Unmatched& first = unmatched.front();
    UsageError error{first.command, {}, {}};
    if (allOptions) {
        error.message =
            std::string("Unknown option") + (several ? "s" : "") + ": " + joinQuoted(texts);
    } else {
        error.message = std::string("Unmatched argument") + (several ? "s from" : " at") +
                        " index " + std::to_string(first.index) + ": " + joinQuoted(texts);
    }
    if (first.looksLikeOption()) {
        auto names = similarOptions(*first.command, first.text);
        if (!names.empty()) error.suggestions.push_back("Possible solutions: " + join(names, ", "));
    } else if (!first.command->subcommands().empty()) {
        auto names = similarCommands(*first.command, first.text);
        if (!names.empty())
            error.suggestions.push_back("Did you mean: " + join(names, " or ") + "?");
    }
    return error;
}

std::optional<UsageError> missingRequired(const Level& level) {
    std::vector<std::string> missing;
    const auto& options = level.spec->options();
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& option = options[i];
        if (!option.required || level.counts[i] > 0 || option.names.empty()) continue;
        std::string text = longName(option);
        if (option.arity != OptionSpec::Arity::Flag) text += "=" + option.paramLabel;
        missing.push_back(std::move(text));
    }
    if (missing.empty()) return std::nullopt;
    return UsageError{level.spec,
                      std::string("Missing required option") + (missing.size() > 1 ? "s" : "") +
                          ": " + joinQuoted(missing),
                      {}};
}

// Hands one value to its option's converter; a refusal becomes the usage error to report.
std::optional<UsageError> apply(const Level& level, const OptionSpec& option,
                                const std::string& typedName, const std::string& value) {
    if (!option.apply) return std::nullopt;
    std::string invalid = "Invalid value for option " + quoted(typedName) + ": ";
    try {
        option.apply(value);
        return std::nullopt;
    } catch (const ParameterException& e) {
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

std::optional<UsageError> applyValues(const std::vector<Level>& chain) {
    for (const Level& level : chain) {
        for (const Occurrence& occurrence : level.given) {
            if (auto error = apply(level, level.option(occurrence.option), occurrence.typedName,
                                   occurrence.value)) {
                return error;
            }
        }
    }
    for (const Level& level : chain) {
        if (auto error = missingRequired(level)) return error;
    }
    // Defaults take the same road as typed values, so a default converts like one.
    for (const Level& level : chain) {
        const auto& options = level.spec->options();
        for (size_t i = 0; i < options.size(); ++i) {
            const OptionSpec& option = options[i];
            if (level.counts[i] > 0 || !option.defaultValue || option.names.empty()) continue;
            if (auto error = apply(level, option, longName(option), *option.defaultValue)) {
                return error;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

CommandLine::CommandLine(CommandSpec& root) : root_(root) {}

CommandLine& CommandLine::setOut(base::LineWriter& out) {
    out_ = &out;
    return *this;
}

CommandLine& CommandLine::setErr(base::LineWriter& err) {
    err_ = &err;
    return *this;
}

CommandLine& CommandLine::setExecutionExceptionHandler(ExecutionExceptionHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

// The order of judgement: a malformed command line (unknown option, unmatched argument, option
// without its value, single option given twice) is reported even when help is asked, since the
// user's intent is unclear; help and version then win over everything about values (missing
// required options, values that do not convert), which are looked at only when a command is
// about to run.
int CommandLine::execute(const std::vector<std::string>& args) {
    base::LineWriter& out = out_ != nullptr ? *out_ : nullWriter();
    base::LineWriter& err = err_ != nullptr ? *err_ : nullWriter();

    std::vector<std::string> expanded;
    try {
        expanded = expandArgumentFiles(args);
    } catch (const ArgumentFileException& e) {
        err.println(e.message());
        return 1;
    }

    Matcher matcher(root_);
    matcher.match(expanded);

    const auto& unmatched = matcher.unmatched;
    const auto& shape = matcher.firstShapeError;
    if (!unmatched.empty() && (!shape || unmatched.front().index < shape->first)) {
        report(err, unmatchedError(unmatched));
        return 2;
    }
    if (shape) {
        report(err, shape->second);
        return 2;
    }

    for (const Level& level : matcher.chain) {
        if (level.help) {
            for (const auto& line : level.spec->usage()) out.println(line);
            return 0;
        }
        if (level.version) return printVersion(*level.spec, out, err);
    }

    if (auto error = applyValues(matcher.chain)) {
        report(err, *error);
        return 2;
    }

    const CommandSpec& chosen = *matcher.chain.back().spec;
    if (!chosen.runner()) {
        report(err, UsageError{&chosen, "Missing required subcommand", {}});
        return 2;
    }
    try {
        return chosen.runner()();
    } catch (const ParameterException& e) {
        report(err, UsageError{&e.command(), e.message(), {}});
        return 2;
    } catch (...) {
        return handleFailure(std::current_exception(), chosen, err);
    }
}

int CommandLine::printVersion(const CommandSpec& command, base::LineWriter& out,
                              base::LineWriter& err) {
    const CommandSpec* owner = &command;
    while (owner != nullptr && !owner->versionProvider()) owner = owner->parent();
    if (owner == nullptr) return 0;
    std::vector<std::string> lines;
    try {
        lines = owner->versionProvider()();
    } catch (...) {
        return handleFailure(std::current_exception(), command, err);
    }
    for (const auto& line : lines) out.println(line);
    return 0;
}

int CommandLine::handleFailure(std::exception_ptr failure, const CommandSpec& command,
                               base::LineWriter& err) {
    if (!handler_) {
        err.println(describeFailure(failure));
        return 1;
    }
    try {
        return handler_(failure, command);
    } catch (...) {
        err.println("failed to handle an error: " + describeFailure(std::current_exception()));
        return 1;
    }
}

}  // namespace cmdline
