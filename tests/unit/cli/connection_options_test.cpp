/*
 * Checks how the service address and the token are chosen from the option, the environment and,
 * for the address, a built-in default, and how the link to an execution is built from an address.
 * The tables set an option and a variable, resolve through the dependencies of a fresh FakeWorld
 * and compare the result. Resolution trims and falls back in a fixed order, and the rows pin down
 * where one source gives way to the next.
 */
#include "cli/cmd/connection_options.h"

#include <gtest/gtest.h>

#include "cli/cli_exception.h"
#include "cli/execution_links.h"
#include "fixtures.h"

namespace torvek::cmd {
namespace {

using testsupport::FakeWorld;

const std::string kBuiltIn(ConnectionOptions::kDefaultUrl);

TEST(ConnectionOptionsTest, ResolvesTheBaseAddressByPrecedence) {
    struct Case {
        std::optional<std::string> option;
        std::optional<std::string> variable;
        std::string expected;
    };
    const Case cases[] = {
        {"  https://a.example///  ", std::nullopt, "https://a.example"},
        {"/", std::nullopt, ""},
        {"///", "https://env.example", ""},
        {" / ", std::nullopt, ""},
        {"https://a.example/ /", std::nullopt, "https://a.example/ "},
        {"", "https://env.example/", "https://env.example"},
        {"  ", " https://env.example ", "https://env.example"},
        {"\u2003", std::nullopt, kBuiltIn},
        {"", "", kBuiltIn},
        {"https://opt.example", "https://env.example", "https://opt.example"},
        {std::nullopt, std::nullopt, kBuiltIn},
        {"\x01", std::nullopt, ""},
        {"http://h/prefix/", std::nullopt, "http://h/prefix"},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        // An absent variable is left unset, which is a different case from one set to an empty
        // string.
        if (c.variable) (*world.env)["TORVEK_URL"] = *c.variable;
        ConnectionOptions options;
        options.url = c.option;
        CliDependencies deps = world.deps();
        EXPECT_EQ(options.resolveUrl(&deps), c.expected) << c.option.value_or("<absent>");
    }
}

TEST(ConnectionOptionsTest, EnvironmentNamesAreExactAndAnAbsentBundleIsAnEmptyEnvironment) {
    FakeWorld world;
    (*world.env)["torvek_url"] = "https://lower.example";
    (*world.env)["torvek_token"] = "secret";
    CliDependencies deps = world.deps();
    ConnectionOptions options;
    EXPECT_EQ(options.resolveUrl(&deps), kBuiltIn);
    EXPECT_EQ(ConnectionOptions::env(&deps, "TORVEK_TOKEN"), std::nullopt);
    EXPECT_EQ(options.resolveUrl(nullptr), kBuiltIn);
    // Here the bundle exists but its environment pointer is null, which must read as an
    // environment without variables, just like a null bundle.
    CliDependencies noEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ConnectionOptions::env(&noEnv, "TORVEK_URL"), std::nullopt);
    options.token = " t ";
    EXPECT_EQ(options.resolveToken(nullptr), "t");
}

TEST(ConnectionOptionsTest, ResolvesTheTokenByPrecedence) {
    struct Case {
        std::optional<std::string> option;
        std::optional<std::string> variable;
        std::optional<std::string> expected;  // absent: the missing-token failure
    };
    // Only the ends are trimmed, so tabs and spaces inside a token stay. "\x01" resolves to an
    // empty token and not to the failure, because it is not blank before trimming.
    const Case cases[] = {
        {" \tab c\t ", std::nullopt, "ab c"},       {"  ", " from-env ", "from-env"},
        {std::nullopt, "from-env", "from-env"},     {"opt", "env", "opt"},
        {"\u2003", std::nullopt, std::nullopt},     {"", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt}, {"\x01", std::nullopt, ""},
        {"a/b c", std::nullopt, "a/b c"},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        if (c.variable) (*world.env)["TORVEK_TOKEN"] = *c.variable;
        ConnectionOptions options;
        options.token = c.option;
        CliDependencies deps = world.deps();
        if (c.expected) {
            EXPECT_EQ(options.resolveToken(&deps), *c.expected);
        } else {
            try {
                options.resolveToken(&deps);
                // Without this line a call that returned normally would let the row pass
                // unnoticed.
                ADD_FAILURE() << "resolved a token";
            } catch (const CliException& e) {
                EXPECT_STREQ(e.what(),
                             "TORVEK_TOKEN is required (set the env var or pass --token)");
                EXPECT_EQ(e.exitCode(), 1);
            }
        }
    }
}

// The link tidies its base the same way as the address option, so a caller may pass an untidied
// one. An empty base yields a bare path, "/app/flows/execution/-7".
TEST(ExecutionLinksTest, BuildsTheProgressLink) {
    EXPECT_EQ(ExecutionLinks::watchUrl("https://t.example///", 42),
              "https://t.example/app/flows/execution/42");
    EXPECT_EQ(ExecutionLinks::watchUrl(" https://t.example ", 42),
              "https://t.example/app/flows/execution/42");
    EXPECT_EQ(ExecutionLinks::watchUrl("https://t.example/ /", 42),
              "https://t.example/ /app/flows/execution/42");
    EXPECT_EQ(ExecutionLinks::watchUrl("", -7), "/app/flows/execution/-7");
    EXPECT_EQ(ExecutionLinks::watchUrl("///", 1), "/app/flows/execution/1");
}

}  // namespace
}  // namespace torvek::cmd
