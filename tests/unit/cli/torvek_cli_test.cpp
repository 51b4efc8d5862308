/*
 * Checks three parts of the command-line tool: reading the version from resource text, turning a
 * failure into error lines and an exit code, and comparing and printing the bundle of
 * dependencies. The handler cases pass failures as std::exception_ptr, some with a nested cause,
 * and read the result from a FakeWorld's error writer.
 */
#include "cli/torvek_cli.h"

#include <gtest/gtest.h>

#include "cli/api/api_exception.h"
#include "cli/cli_exception.h"
#include "fixtures.h"

namespace torvek {
namespace {

using testsupport::FakeWorld;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

TEST(VersionProviderTest, ReadsTheVersionFromTheResourceText) {
    using V = TorvekCli::VersionProvider;
    struct Case {
        std::optional<std::string> resource;
        std::string version;
    };
    // A missing, blank or unfilled ${...} value gives 1.0.0-SNAPSHOT. The last version line wins,
    // so 1.0 followed by 2.0 gives 2.0. Control characters do not count as blank but are trimmed
    // away, which is why \x01\x01 gives an empty version and not the fallback.
    const Case cases[] = {
        {"version=2.7.8\r\n", "2.7.8"},
        {"version= 2.7.8 \n", "2.7.8"},
        {std::nullopt, "1.0.0-SNAPSHOT"},
        {"name=torvek\n", "1.0.0-SNAPSHOT"},
        {"version=\n", "1.0.0-SNAPSHOT"},
        {"version=   \n", "1.0.0-SNAPSHOT"},
        {"version=${project.version}\n", "1.0.0-SNAPSHOT"},
        {"version=2.7${x}\n", "1.0.0-SNAPSHOT"},
        {"version=1.0\nversion=2.0\n", "2.0"},
        {"# version=9\nversion=3.1", "3.1"},
        {"version=\x01\x01\n", ""},
        {"version=2.7.8\rother=1", "2.7.8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(V::readVersion(c.resource), c.version) << c.resource.value_or("<none>");
    }
    // Uses the provider's own resource instead of a given text, so this line has to change along
    // with the tool's version.
    EXPECT_EQ(V().getVersion(), Lines{"torvek 2.7.8"});
}

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// With an empty message the handler falls back on the name of the type, so renaming this struct
// breaks the case that expects "Silent".
struct Silent : std::exception {
    const char* what() const noexcept override { return ""; }
};

// Makes a failure of type Outer whose direct cause is a Cause. The thrown type derives from Outer,
// so Outer must not be final.
template <class Outer, class Cause>
std::exception_ptr nested(Outer outer, Cause cause) {
    try {
        try {
            throw cause;
        } catch (...) {
            // Records the exception being handled at this moment as the cause, so the call has to
            // stay inside the catch block.
            std::throw_with_nested(outer);
        }
    } catch (...) {
        return std::current_exception();
    }
}

TEST(ExecutionExceptionHandlerTest, ReportsTheFailureOrItsOwnDirectCause) {
    cmdline::CommandSpec spec;
    struct Case {
        std::string name;
        std::exception_ptr failure;
        int code;
        Lines err;
    };
    // A direct cause replaces the outer failure when it is a CliException or an ApiException:
    // "inner" with code 4 wins over "outer". A Failure inside a Failure still reports "outer" with
    // code 1.
    const Case cases[] = {
        {"cli failure", std::make_exception_ptr(CliException("no way")), 1, {"no way"}},
        {"cli failure with its own code",
         std::make_exception_ptr(CliException("odd", 3)),
         3,
         {"odd"}},
        {"api refusal with a body",
         std::make_exception_ptr(api::ApiException(404, "not here")),
         1,
         {"HTTP 404\nnot here"}},
        {"api refusal with a blank body",
         std::make_exception_ptr(api::ApiException(404, " \n")),
         1,
         {"HTTP 404"}},
        {"other failure", std::make_exception_ptr(Failure("broken")), 1, {"broken"}},
        {"other failure without a message", std::make_exception_ptr(Silent()), 1, {"Silent"}},
        {"direct cause is a cli failure",
         nested(Failure("outer"), CliException("inner", 4)),
         4,
         {"inner"}},
        {"direct cause is an api refusal",
         nested(Failure("outer"), api::ApiException(500, "")),
         1,
         {"HTTP 500"}},
        {"direct cause of another kind", nested(Failure("outer"), Failure("inner")), 1, {"outer"}},
        {"not a standard exception", std::make_exception_ptr(42), 1, {"int"}},
        // Outside text in a message may hold U+0000; the line is written whole.
        {"cli failure holding U+0000",
         std::make_exception_ptr(CliException("a\0b"s)),
         1,
         {"a\0b"s}},
        {"api refusal holding U+0000",
         std::make_exception_ptr(api::ApiException(500, "a\0b"s)),
         1,
         {"HTTP 500\na\0b"s}},
        {"refused address holding U+0000",
         std::make_exception_ptr(platform::InvalidRequest("invalid URL: h\0st"s)),
         1,
         {"invalid URL: h\0st"s}},
        {"direct cause holding U+0000",
         nested(Failure("outer"), api::ApiException(404, "\0"s)),
         1,
         {"HTTP 404\n\0"s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        CliDependencies deps = world.deps();
        EXPECT_EQ(ExecutionExceptionHandler(deps).handleExecutionException(c.failure, spec),
                  c.code);
        EXPECT_EQ(world.err->lines, c.err);
    }
}

TEST(CliDependenciesTest, ValueSemantics) {
    CliDependencies none(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(none.toString(),
              "CliDependencies[httpClient=null, sleeper=null, clock=null, env=null, out=null, "
              "err=null]");
    EXPECT_EQ(none.hashCode(), 0);
    FakeWorld world;
    (*world.env)["TORVEK_TOKEN"] = "s3cr3t";
    // Two separate bundles from one world must be equal, so equality rests on the members they
    // share.
    EXPECT_EQ(world.deps(), world.deps());
    EXPECT_EQ(world.deps().hashCode(), world.deps().hashCode());
    EXPECT_FALSE(world.deps() == none);
    // The environment holds the token, so the printed form must not spell out its contents.
    EXPECT_EQ(world.deps().toString().find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace torvek
