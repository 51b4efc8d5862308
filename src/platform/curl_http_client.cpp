#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/http_client.h"
#include "platform/http_request.h"
#include "platform/interruption.h"
#include "platform/interruption_posix.h"
#include "platform/trust_store_posix.h"

namespace platform {
namespace {

// Header values are held as UTF-8 text whose characters are all at most U+00FF; on the wire
// each is one byte (ISO-8859-1), as HTTP defines header octets.
std::string toLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        out.push_back(
            static_cast<char>(static_cast<unsigned char>(base::nextCodePoint(utf8, pos))));
    }
    return out;
}

class HeaderList {
public:
    ~HeaderList() { curl_slist_free_all(list_); }
    void add(const std::string& line) {
        curl_slist* next = curl_slist_append(list_, line.c_str());
        if (next == nullptr) {
            throw IoError("out of memory");
        }
        list_ = next;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

struct Exchange {
    std::string body;
    Headers headers;
    bool requestSent = false;    // the request's head has gone out on a connection
    bool resendRefused = false;  // libcurl tried to send it again on a new one
};

// libcurl sends a request again on a fresh connection when a reused one dies before any byte
// of the answer. The program never repeats a request behind the user's back, so once the request
// has gone out, no new connection may be opened for it.
int onDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
    if (type == CURLINFO_HEADER_OUT) static_cast<Exchange*>(user)->requestSent = true;
    return 0;
}

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->requestSent) {
        exchange->resendRefused = true;
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Exchange*>(user)->body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        exchange->headers.clear();  // the status line of a new answer (after a 1xx)
    } else {
        addHeaderLine(exchange->headers, line);
    }
    return size * count;
}

std::optional<std::string> envValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(long connectTimeoutMillis)
        : connectTimeoutMillis_(connectTimeoutMillis),
          caFile_(envValue("SSL_CERT_FILE")),
          caDir_(envValue("SSL_CERT_DIR")) {
        // CURLOPT_NOSIGNAL below leaves SIGPIPE to us.
        posix::ignoreSigpipe();
    }

    ~CurlHttpClient() override {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    }

    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResponse send(const HttpRequest& request) override {
        std::lock_guard lock(mutex_);
        start();
        Exchange exchange;
        HeaderList headers;
        configure(request, exchange, headers);
        CURLcode result = run(request.timeout);
        if (exchange.resendRefused) {
            throw IoError("connection closed before the answer");
        }
        if (result != CURLE_OK) {
            throw IoError(describe(result));
        }
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        return makeResponse(static_cast<int>(status), exchange.body, std::move(exchange.headers));
    }

private:
    // libcurl (and OpenSSL behind it) is set up on the first exchange, so a run that only prints
    // help or a usage error does not pay for it.
    void start() {
        if (easy_ != nullptr) return;
        static std::once_flag globalInit;
        std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        CURL* easy = curl_easy_init();
        CURLM* multi = curl_multi_init();
        if (easy == nullptr || multi == nullptr) {
            curl_easy_cleanup(easy);
            curl_multi_cleanup(multi);
            throw IoError("cannot initialise libcurl");
        }
        easy_ = easy;
        multi_ = multi;
        char* builtInDir = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_CAPATH, &builtInDir);
        trust_ = posix::chooseTrustLocations(
            caFile_, caDir_, builtInDir ? std::optional<std::string>(builtInDir) : std::nullopt);
    }

    void configure(const HttpRequest& request, Exchange& exchange, HeaderList& headers) {
        // Reset keeps the live connections, the DNS cache and the TLS session cache.
        curl_easy_reset(easy_);
        setConnection(request.url);
        setCallbacks(exchange);
        setMethod(request);
        setHeaders(request.headers, headers);
    }

    // Where to, how to connect, and whom to trust; the same for every exchange but the address.
    void setConnection(const std::string& url) {
        errorBuffer_[0] = '\0';
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        // The path goes out as the caller formed it: libcurl would resolve "." and ".." segments.
        curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMillis_);
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // libcurl's compiled-in locations would otherwise win over OpenSSL's variables.
        if (trust_.noFile) {
            curl_easy_setopt(easy_, CURLOPT_CAINFO, static_cast<char*>(nullptr));
        } else if (trust_.file) {
            curl_easy_setopt(easy_, CURLOPT_CAINFO, trust_.file->c_str());
        }
        if (trust_.directory) {
            curl_easy_setopt(easy_, CURLOPT_CAPATH, trust_.directory->c_str());
        }
    }

    void setCallbacks(Exchange& exchange) {
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &exchange);
        // The debug callback sees the request head go out; nothing is printed.
        curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, onDebug);
        curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, &exchange);
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, &exchange);
    }

    void setMethod(const HttpRequest& request) {
        if (request.method == "GET") {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
            return;
        }
        if (request.method == "POST") {
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.body) {
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body->data());
        } else if (request.method == "POST") {
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
        }
    }

    // The caller's headers and no others: `list` holds the lines while the exchange runs.
    void setHeaders(const Headers& given, HeaderList& list) {
        for (const auto& [name, value] : given) {
            requireValidHeaderValue(name, value);
            // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
            list.add(value.empty() ? name + ";" : name + ": " + toLatin1(value));
        }
        // Headers libcurl adds on its own unless told not to.
        for (const char* own : {"Accept", "Expect", "Content-Type"}) {
            if (!headerValue(given, own)) {
                list.add(std::string(own) + ":");
            }
        }
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list.get());
    }

    CURLcode run(base::Duration timeout) {
        const std::optional<SteadyClock::time_point> deadline = answerDeadline(timeout);
        CURLMcode added = curl_multi_add_handle(multi_, easy_);
        if (added != CURLM_OK) {
            throw IoError(curl_multi_strerror(added));
        }
        // Removing an unfinished transfer closes its connection; a finished one stays pooled
        // in the multi handle for the next exchange.
        struct Detach {
            CURLM* multi;
            CURL* easy;
            ~Detach() { curl_multi_remove_handle(multi, easy); }
        } detach{multi_, easy_};

        const int wakeFd = posix::interruptFd();
        for (;;) {
            throwIfInterrupted();
            if (std::optional<CURLcode> result = perform()) {
                return *result;
            }
            wait(wakeFd, deadline);
        }
    }

    // Moves the transfer on as far as it goes without waiting; its result once it has ended.
    std::optional<CURLcode> perform() {
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi_, &running);
        if (code != CURLM_OK) {
            throw IoError(curl_multi_strerror(code));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                return message->data.result;
            }
        }
        if (running == 0) {
            throw IoError("transfer ended without a result");
        }
        return std::nullopt;
    }

    // Until the sockets or the interruption pipe have something, at most a second and never past
    // the deadline; throws once the deadline has passed.
    void wait(int wakeFd, std::optional<SteadyClock::time_point> deadline) {
        int waitMillis = 1000;
        if (deadline) {
            auto remaining = *deadline - SteadyClock::now();
            if (remaining <= SteadyClock::duration::zero()) {
                throw IoError("request timed out");
            }
            auto millis = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
            waitMillis = millis < waitMillis ? static_cast<int>(millis) : waitMillis;
        }
        curl_waitfd extra{};
        extra.fd = wakeFd;
        extra.events = CURL_WAIT_POLLIN;
        const CURLMcode code =
            curl_multi_poll(multi_, &extra, wakeFd >= 0 ? 1 : 0, waitMillis, nullptr);
        if (code != CURLM_OK) {
            throw IoError(curl_multi_strerror(code));
        }
        if ((extra.revents & CURL_WAIT_POLLIN) != 0 && !isInterrupted()) {
            posix::drainInterruptFd();  // a wake-up left from a flag already cleared
        }
    }

    std::string describe(CURLcode result) const {
        // Without CURLOPT_TIMEOUT the only time limit libcurl enforces is the connect one.
        if (result == CURLE_OPERATION_TIMEDOUT) {
            return "HTTP connect timed out";
        }
        // The error buffer says what happened to this exchange; the code's text is the fallback.
        std::string_view detail = trimOws(errorBuffer_);
        return detail.empty() ? std::string(curl_easy_strerror(result)) : std::string(detail);
    }

    long connectTimeoutMillis_;
    std::optional<std::string> caFile_;
    std::optional<std::string> caDir_;
    posix::TrustLocations trust_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<HttpClient> newHttpClient(base::Duration connectTimeout) {
    return std::make_shared<CurlHttpClient>(
        static_cast<long>(connectTimeoutMillis(connectTimeout, LONG_MAX)));
}

}  // namespace platform
