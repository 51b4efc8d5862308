/*
 * Sets up one run of the program and turns its failures into messages and exit codes. main builds
 * the real dependencies and calls execute, which assembles the top command with its two
 * subcommands, connects the writers and the failure handler, and lets the parser run the
 * arguments. A failure that ends a command reaches the handler, which reports either it or its
 * direct cause on the error writer. The version text comes from the embedded properties, with a
 * fixed fallback.
 */
#include "cli/torvek_cli.h"

#include <cstdlib>
#include <typeinfo>

#include "base/failure.h"
#include "base/text.h"
#include "cli/api/api_exception.h"
#include "cli/cli_exception.h"
#include "cli/embedded_resources.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define TORVEK_HAVE_CXXABI 1
#endif

namespace torvek {

namespace {

// "torvek::CliException" -> "CliException", as a person would name the type.
std::string shortTypeName(const std::type_info& type) {
    // Without the ABI header this raw name is used as it is, and it also remains when demangling
    // fails.
    std::string name = type.name();
#ifdef TORVEK_HAVE_CXXABI
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) name = demangled;
    // The demangler allocates its result with malloc, so it is released with free; a null result
    // is harmless here.
    std::free(demangled);
#endif
    // Template arguments go first, because a "::" inside them would otherwise be found as the last
    // one: "a::B<c::D>" becomes "a::B" and then "B".
    if (auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
    if (auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

// The message is written whole: an answer body or an argument may hold U+0000.
int report(base::LineWriter& err, const std::exception& failure) {
    const std::string message = base::messageOf(failure);
    // Only a CliException chooses its own exit code; other failures end with 1.
    if (auto* cli = dynamic_cast<const CliException*>(&failure)) {
        err.println(message);
        return cli->exitCode();
    }
    // Any other failure without a message is named by its type (an ApiException always has one).
    err.println(message.empty() ? shortTypeName(typeid(failure)) : message);
    return 1;
}

// The direct cause, when it is one of the program's own failures.
const std::exception* ownCause(const std::exception& failure, std::exception_ptr& holder) {
    // Exceptions thrown with std::throw_with_nested also derive from nested_exception, which this
    // cast across the hierarchy detects. Others have no cause to offer.
    auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
    if (!nested || !nested->nested_ptr()) return nullptr;
    // The caller reads the returned cause after this function has ended, so the holder must stay
    // alive until the report is written.
    holder = nested->nested_ptr();
    try {
        std::rethrow_exception(holder);
    } catch (const CliException& cause) {
        return &cause;
    } catch (const api::ApiException& cause) {
        return &cause;
    } catch (...) {
        return nullptr;
    }
}

constexpr std::string_view kVersionFallback = "1.0.0-SNAPSHOT";

bool isPropertySpace(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

std::string_view skipPropertySpace(std::string_view text) {
    while (!text.empty() && isPropertySpace(text.front())) text.remove_prefix(1);
    return text;
}

// The last value of `key` in a text of "name=value" lines; "#" and "!" lines are comments.
std::optional<std::string> propertyValue(std::string_view text, std::string_view key) {
    // Overwritten at each match, which is why the last definition wins.
    std::optional<std::string> value;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = skipPropertySpace(text.substr(0, end));
        if (end == std::string_view::npos) {
            text = {};
        } else {
            // A CR followed by LF is one line break and is removed as a pair; a lone CR or LF also
            // ends a line.
            bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
            text.remove_prefix(end + (crlf ? 2 : 1));
        }
        if (line.empty() || line.front() == '#' || line.front() == '!') continue;
        std::size_t equals = line.find('=');
        // Without "=" the position is npos and the whole line is the name, so a bare key is found
        // with an empty value. Spaces before "=" are dropped from the name, whereas spaces at the
        // end of a value stay.
        std::string_view name = line.substr(0, equals);
        while (!name.empty() && isPropertySpace(name.back())) name.remove_suffix(1);
        if (name != key) continue;
        value = std::string(
            equals == std::string_view::npos ? "" : skipPropertySpace(line.substr(equals + 1)));
    }
    return value;
}

}  // namespace

std::vector<std::string> TorvekCli::VersionProvider::getVersion() const {
    return {"torvek " + readVersion()};
}

std::string TorvekCli::VersionProvider::readVersion() {
    return readVersion(resources::kVersionProperties);
}

std::string TorvekCli::VersionProvider::readVersion(std::optional<std::string_view> resource) {
    if (resource) {
        auto version = propertyValue(*resource, "version");
        // A blank value or one that still contains "${" is not usable as a version and leads to
        // the fallback, just like a missing key or resource.
        if (version && !base::isBlank(*version) && version->find("${") == std::string::npos) {
            return std::string(base::trim(*version));
        }
    }
    // This build records no implementation version of its own.
    return std::string(kVersionFallback);
}

int ExecutionExceptionHandler::handleExecutionException(std::exception_ptr failure,
                                                        const cmdline::CommandSpec&) const {
    base::LineWriter& err = required(deps.err(), "err");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& thrown) {
        std::exception_ptr causeHolder;
        // Only one level is unwrapped: a CliException or ApiException nested deeper is not looked
        // for, and the outer failure is reported instead.
        const std::exception* cause = ownCause(thrown, causeHolder);
        return report(err, cause ? *cause : thrown);
    } catch (...) {
#ifdef TORVEK_HAVE_CXXABI
        // Reached for thrown values that do not derive from std::exception, such as an int. They
        // carry no message, so the type name is printed where the ABI can supply it.
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            err.println(shortTypeName(*type));
            return 1;
        }
#endif
        err.println("unknown failure");
        return 1;
    }
}

int TorvekCli::execute(const CliDependencies& deps, const std::vector<std::string>& args) {
    const api::JsonMapper mapper;
    // The commands keep references to deps and mapper, so both must outlive the parser run at the
    // end of this function.
    const CliFactory factory(deps, mapper);

    cmdline::CommandSpec top;
    // Shared with the lambda below, which holds its own reference to the provider.
    std::shared_ptr<VersionProvider> versions = factory.create<VersionProvider>();
    top.name(std::string(kName))
        .description(std::string(kDescription))
        .mixinStandardHelpOptions()
        .versionProvider([versions] { return versions->getVersion(); });
    top.addSubcommand(factory.create<cmd::SnapshotCommand>());
    top.addSubcommand(factory.create<cmd::RestoreCommand>());
    cmdline::CommandLine parser(top);

    // A bundle without a writer: the parser's own writer, which discards, stands in.
    if (deps.out()) parser.setOut(*deps.out());
    if (deps.err()) parser.setErr(*deps.err());
    const ExecutionExceptionHandler handler(deps);
    parser.setExecutionExceptionHandler(
        [&handler](std::exception_ptr failure, const cmdline::CommandSpec& command) {
            return handler.handleExecutionException(failure, command);
        });
    return parser.execute(args);
}

void TorvekCli::main(const std::vector<std::string>& args) {
    // Stays 1 when execute or the set-up throws, so an escaped failure still ends the process with
    // an error code.
    int code = 1;
    try {
        const CliDependencies deps = CliDependencies::defaults();
        code = execute(deps, args);
    } catch (...) {
        // A failure that escaped everything; there is nothing left to tell it with.
    }
    // std::exit does not unwind the stack, but deps lives inside the try block and has already
    // been destroyed by now.
    std::exit(code);
}

}  // namespace torvek
