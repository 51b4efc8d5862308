#pragma once

// The fakes that the unit tests and the fuzz targets share: a writer that keeps its lines, an
// HTTP client that answers from a script, a clock and a sleeper that never wait, and the whole
// dependency bundle built from them.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/line_writer.h"
#include "cli/cli_dependencies.h"
#include "platform/http_client.h"
#include "platform/system.h"

namespace testsupport {

// Keeps every line it is given, as println hands it on: already made UTF-8.
class CollectingWriter : public base::LineWriter {
public:
    // Everything written, each line ended as the console would end it.
    std::string text() const {
        std::string all;
        for (const auto& line : lines) all += line + std::string(platform::kLineEnd);
        return all;
    }
    std::vector<std::string> lines;

protected:
    void writeLine(std::string_view utf8) override { lines.emplace_back(utf8); }
};

// Answers requests from a script: each entry is a response or a failure to throw; the last
// entry repeats. Records every request.
class FakeHttpClient : public platform::HttpClient {
public:
    using Answer = std::variant<platform::HttpResponse, std::exception_ptr>;

    platform::HttpResponse send(const platform::HttpRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) throw std::logic_error("no answer scripted for " + request.url);
        Answer answer = answers.front();
        if (answers.size() > 1) answers.pop_front();
        if (auto* failure = std::get_if<std::exception_ptr>(&answer)) {
            std::rethrow_exception(*failure);
        }
        return std::get<platform::HttpResponse>(answer);
    }

    FakeHttpClient& answer(int status, std::string body, platform::Headers headers = {}) {
        answers.push_back(platform::HttpResponse{status, std::move(body), std::move(headers)});
        return *this;
    }
    template <class E>
    FakeHttpClient& fail(E failure) {
        answers.push_back(std::make_exception_ptr(std::move(failure)));
        return *this;
    }
    // Forgets the script and the requests, and answers every request from now on with this.
    FakeHttpClient& always(Answer only) {
        answers.assign(1, std::move(only));
        requests.clear();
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

// Returns at once, after noting the pause and running `onSleep` with it.
class FakeSleeper : public platform::Sleeper {
public:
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
    std::shared_ptr<CollectingWriter> out = std::make_shared<CollectingWriter>();
    std::shared_ptr<CollectingWriter> err = std::make_shared<CollectingWriter>();

    torvek::CliDependencies deps() const {
        return torvek::CliDependencies(http, sleeper, clock, env, out, err);
    }
};

}  // namespace testsupport
