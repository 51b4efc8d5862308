#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/line_writer.h"
#include "platform/http_client.h"
#include "platform/system.h"

namespace torvek {

// Every side effect of a run goes through these six services, so a caller of
// TorvekCli::execute can run the whole program against services of its own. Any member may be
// absent; only the code that needs one decides what that means.
class CliDependencies {
public:
    CliDependencies(std::shared_ptr<platform::HttpClient> httpClient,
                    std::shared_ptr<platform::Sleeper> sleeper,
                    std::shared_ptr<platform::Clock> clock,
                    std::shared_ptr<const platform::Environment> env,
                    std::shared_ptr<base::LineWriter> out, std::shared_ptr<base::LineWriter> err);

    // The real services; called once per process.
    static CliDependencies defaults();

    const std::shared_ptr<platform::HttpClient>& httpClient() const { return httpClient_; }
    const std::shared_ptr<platform::Sleeper>& sleeper() const { return sleeper_; }
    const std::shared_ptr<platform::Clock>& clock() const { return clock_; }
    const std::shared_ptr<const platform::Environment>& env() const { return env_; }
    const std::shared_ptr<base::LineWriter>& out() const { return out_; }
    const std::shared_ptr<base::LineWriter>& err() const { return err_; }

    // Services compare by identity, the environment by its contents.
    friend bool operator==(const CliDependencies& a, const CliDependencies& b);
    std::int32_t hashCode() const;
    // The environment shows its names only: its values may hold the API token.
    std::string toString() const;

private:
    std::shared_ptr<platform::HttpClient> httpClient_;
    std::shared_ptr<platform::Sleeper> sleeper_;
    std::shared_ptr<platform::Clock> clock_;
    std::shared_ptr<const platform::Environment> env_;
    std::shared_ptr<base::LineWriter> out_;
    std::shared_ptr<base::LineWriter> err_;
};

// The member a caller cannot do without; a bundle that lacks it is a programming error.
template <class T>
T& required(const std::shared_ptr<T>& member, const char* name) {
    if (!member) throw std::logic_error(std::string("the dependency bundle has no ") + name);
    return *member;
}

}  // namespace torvek
