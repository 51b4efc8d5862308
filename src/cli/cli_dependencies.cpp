/*
 * Bundles the services of a run and gives the bundle equality, a hash and a text. The environment
 * counts by its contents and the other members by address, in equality and hash alike, so equal
 * bundles hash the same. The helpers between accept absent members, so none of the three
 * operations needs a full bundle.
 */
#include "cli/cli_dependencies.h"

#include <functional>
#include <sstream>
#include <typeinfo>

#include "platform/interruption.h"

namespace torvek {

CliDependencies::CliDependencies(std::shared_ptr<platform::HttpClient> httpClient,
                                 std::shared_ptr<platform::Sleeper> sleeper,
                                 std::shared_ptr<platform::Clock> clock,
                                 std::shared_ptr<const platform::Environment> env,
                                 std::shared_ptr<base::LineWriter> out,
                                 std::shared_ptr<base::LineWriter> err)
    : httpClient_(std::move(httpClient)),
      sleeper_(std::move(sleeper)),
      clock_(std::move(clock)),
      env_(std::move(env)),
      out_(std::move(out)),
      err_(std::move(err)) {}

CliDependencies CliDependencies::defaults() {
    // Ctrl-C must reach the sleeper and the transport before either can block.
    platform::installInterruptHandlers();
    return CliDependencies(platform::newHttpClient(base::Duration::ofSeconds(15)),
                           platform::defaultSleeper(), platform::systemClock(),
                           platform::processEnvironment(), platform::standardOutput(),
                           platform::standardError());
}

namespace {

bool sameEnvironment(const std::shared_ptr<const platform::Environment>& a,
                     const std::shared_ptr<const platform::Environment>& b) {
    // Two absent environments are equal; an absent one differs from an empty one, although both
    // hash to 0.
    if (!a || !b) return !a && !b;
    return *a == *b;
}

std::uint32_t identityHash(const void* p) {
    // Cutting the hash to 32 bits may add collisions but never separates equal pointers. The value
    // depends on the address, so it is of no use outside this process.
    return p ? static_cast<std::uint32_t>(std::hash<const void*>{}(p)) : 0;
}

std::uint32_t environmentHash(const std::shared_ptr<const platform::Environment>& env) {
    if (!env) return 0;
    // Adding up the entries makes the iteration order irrelevant, and unsigned arithmetic lets the
    // sum wrap.
    std::uint32_t sum = 0;
    std::hash<std::string> h;
    for (const auto& [name, value] : *env) sum += static_cast<std::uint32_t>(h(name) ^ h(value));
    return sum;
}

template <class T>
std::string describe(const std::shared_ptr<T>& member) {
    if (!member) return "null";
    std::ostringstream text;
    // The type name is the implementation's own spelling; the address tells two instances of one
    // type apart.
    text << typeid(*member).name() << '@' << static_cast<const void*>(member.get());
    return text.str();
}

// For an environment, overload resolution prefers this function to the template above, which would
// print a type and an address.
std::string describe(const std::shared_ptr<const platform::Environment>& env) {
    if (!env) return "null";
    std::string text = "{";
    for (const auto& [name, value] : *env) {
        // Anything beyond the opening brace means a name was already written.
        if (text.size() > 1) text += ", ";
        text += name;
    }
    return text + "}";
}

}  // namespace

bool operator==(const CliDependencies& a, const CliDependencies& b) {
    // Comparing shared pointers compares the addresses they hold, so two absent services are
    // equal.
    return a.httpClient_ == b.httpClient_ && a.sleeper_ == b.sleeper_ && a.clock_ == b.clock_ &&
           sameEnvironment(a.env_, b.env_) && a.out_ == b.out_ && a.err_ == b.err_;
}

std::int32_t CliDependencies::hashCode() const {
    std::uint32_t h = 0;
    for (std::uint32_t member :
         {identityHash(httpClient_.get()), identityHash(sleeper_.get()), identityHash(clock_.get()),
          environmentHash(env_), identityHash(out_.get()), identityHash(err_.get())}) {
        // An absent member adds 0 but still multiplies, so position counts: a lone hash of 5 in
        // the last place gives 5, in the place before it 155.
        h = 31 * h + member;
    }
    return static_cast<std::int32_t>(h);
}

std::string CliDependencies::toString() const {
    return "CliDependencies[httpClient=" + describe(httpClient_) +
           ", sleeper=" + describe(sleeper_) + ", clock=" + describe(clock_) +
           ", env=" + describe(env_) + ", out=" + describe(out_) + ", err=" + describe(err_) + "]";
}

}  // namespace torvek
