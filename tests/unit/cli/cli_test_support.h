/*
 * Stands in for the network, the clock, sleeping, the environment and both output streams, so a
 * command runs in memory and leaves a record. FakeWorld owns one fake of each kind through shared
 * pointers and hands the same pointers to the CliDependencies it builds. A test scripts answers
 * and environment values first, runs the command, then reads requests, pauses and lines from the
 * world it kept.
 */
#pragma once

// Fakes for running the whole front end through TorvekCli::execute without the outside world.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/line_writer.h"
#include "cli/cli_dependencies.h"
#include "platform/http_client.h"
#include "platform/system.h"

namespace torvek::testing {

class StringWriter : public base::LineWriter {
public:
    void writeLine(std::string_view line) override { lines.emplace_back(line); }
    // Everything written, each line ended as the console would end it.
    std::string text() const {
        std::string all;
        for (const auto& line : lines) all += line + std::string(platform::kLineEnd);
        return all;
    }
    std::vector<std::string> lines;
};

// Answers requests from a script: each entry is a response or a failure to throw.
class FakeHttpClient : public platform::HttpClient {
public:
    using Answer = std::variant<platform::HttpResponse, std::exception_ptr>;

    platform::HttpResponse send(const platform::HttpRequest& request) override {
        // Recorded before an answer is looked up, so a request that ends in an exception still
        // counts.
        requests.push_back(request);
        if (answers.empty()) throw std::logic_error("no answer scripted for " + request.url);
        Answer answer = answers.front();
        // With two answers scripted, the first send uses up the first and every later send gets
        // the second, so a polling loop cannot run dry.
        if (answers.size() > 1) answers.pop_front();  // the last answer repeats
        if (auto* failure = std::get_if<std::exception_ptr>(&answer)) {
            std::rethrow_exception(*failure);
        }
        return std::get<platform::HttpResponse>(answer);
    }

    FakeHttpClient& answer(int status, std::string body) {
        answers.push_back(platform::HttpResponse{status, std::move(body), {}});
        return *this;
    }
    template <class E>
    FakeHttpClient& fail(E failure) {
        answers.push_back(std::make_exception_ptr(std::move(failure)));
        return *this;
    }

    std::deque<Answer> answers;
    std::vector<platform::HttpRequest> requests;
};

// Each reading of the clock moves it on by `step`.
class FakeClock : public platform::Clock {
public:
    explicit FakeClock(base::Instant start = {1'700'000'000, 0},
                       base::Duration step = base::Duration::ofSeconds(1))
        : now(start), step(step) {}
    // Returns the time before the step: with the defaults the first reading gives 1'700'000'000
    // seconds and the second 1'700'000'001. The fields are mutable because the interface makes
    // reading const.
    base::Instant instant() const override {
        ++readings;
        base::Instant current = now;
        now = now.plus(step);
        return current;
    }
    mutable base::Instant now;
    base::Duration step;
    mutable int readings = 0;
};

class FakeSleeper : public platform::Sleeper {
public:
    // Returns at once and leaves FakeClock alone; a test that wants time to pass during a pause
    // must move the clock in onSleep.
    void sleep(base::Duration duration) override {
        pauses.push_back(duration);
        if (onSleep) onSleep(duration);
    }
    std::vector<base::Duration> pauses;
    std::function<void(base::Duration)> onSleep;
};

struct FakeWorld {
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<platform::Environment> env = std::make_shared<platform::Environment>();
    std::shared_ptr<StringWriter> out = std::make_shared<StringWriter>();
    std::shared_ptr<StringWriter> err = std::make_shared<StringWriter>();

    CliDependencies deps() const { return CliDependencies(http, sleeper, clock, env, out, err); }
};

}  // namespace torvek::testing
