// The HTTP transport on Windows: WinHTTP with the system's proxy settings and certificate store.
//
// WinHTTP is used in blocking mode on a worker thread per exchange. The calling thread waits for
// the worker, the interruption event and the request's deadline together; when the user presses
// Ctrl-C or the deadline passes it closes the request handle, which makes WinHTTP abort the
// pending call, and returns at once whether or not the worker has ended yet. The connect
// time-out is timed the same way, up to the moment WinHTTP starts sending the request, so that it
// covers name resolution, the TCP connect and the TLS handshake alike.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/url.h"
#include "platform/http_client.h"
#include "platform/http_request.h"
#include "platform/interruption.h"
#include "platform/interruption_windows.h"
#include "platform/utf16_windows.h"

namespace platform {
namespace {

std::string describeError(DWORD code) {
    // WinHTTP's own messages live in winhttp.dll, the general ones in the system table.
    const HMODULE module = GetModuleHandleW(L"winhttp.dll");
    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module != nullptr) {
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view text(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.remove_suffix(1);
    }
    std::string message = windows::toUtf8(text);
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    return message.empty() ? "WinHTTP error " + std::to_string(code) : message;
}

// The answer's header lines as WinHTTP gives them back (CR LF separated, status line first).
Headers parseHeaders(std::wstring_view raw) {
    const std::string text = windows::toUtf8(raw);
    std::string_view rest = text;
    Headers headers;
    bool statusLine = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        if (statusLine) {
            statusLine = false;
        } else {
            addHeaderLine(headers, line);
        }
    }
    return headers;
}

// The session and one connection handle per host and port, shared with the workers so that a
// worker still running after its caller gave up never sees them closed.
class Session {
public:
    Session() {
        // No user agent: WinHTTP sends no User-Agent header when none is given.
        handle_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
        if (handle_ == nullptr) {
            // Windows before 8.1 does not know the automatic proxy type.
            handle_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
        }
        if (handle_ == nullptr) {
            openError_ = GetLastError();
            return;
        }
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(handle_, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
            openError_ = GetLastError();
            return;
        }
        // Not every Windows version offers HTTP/2; HTTP/1.1 is then used.
        DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
        WinHttpSetOption(handle_, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
    }

    ~Session() {
        for (const auto& [key, connection] : connections_) {
            WinHttpCloseHandle(connection);
        }
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Kept for the life of the process, so the POST and the polls that follow reuse the
    // connection WinHTTP keeps alive for this server.
    HINTERNET connection(const std::wstring& host, INTERNET_PORT port) {
        if (handle_ == nullptr) {
            throw IoError(describeError(openError_));
        }
        auto key = std::make_pair(host, port);
        if (auto found = connections_.find(key); found != connections_.end()) {
            return found->second;
        }
        HINTERNET connection = WinHttpConnect(handle_, host.c_str(), port, 0);
        if (connection == nullptr) {
            throw IoError(describeError(GetLastError()));
        }
        connections_.emplace(std::move(key), connection);
        return connection;
    }

private:
    HINTERNET handle_ = nullptr;
    DWORD openError_ = ERROR_SUCCESS;
    std::map<std::pair<std::wstring, INTERNET_PORT>, HINTERNET> connections_;
};

// What the caller and its worker share. The worker fills in the result and then signals `done`.
class Exchange {
public:
    Exchange(std::shared_ptr<Session> session, HINTERNET request, std::string body)
        : session_(std::move(session)),
          request_(request),
          body_(std::move(body)),
          done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Exchange() {
        closeRequest();
        if (done_ != nullptr) {
            CloseHandle(done_);
        }
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    HANDLE done() const { return done_; }
    // True once the connection stands (TLS included) and the request is on its way.
    bool connected() const { return connected_.load(); }

    // Either side may close the handle, exactly once; closing it aborts a pending call.
    void closeRequest() {
        std::lock_guard lock(mutex_);
        if (request_ != nullptr) {
            WinHttpCloseHandle(request_);
            request_ = nullptr;
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        const HINTERNET request = request_;
        lock.unlock();
        if (request != nullptr) {
            exchange(request);
        }
        SetEvent(done_);
    }

    enum class Stage { kConnect, kAnswer };
    DWORD error = ERROR_SUCCESS;
    Stage failedStage = Stage::kConnect;
    DWORD status = 0;
    std::wstring rawHeaders;
    std::string body;

private:
    static void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD) {
        if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && context != 0) {
            reinterpret_cast<Exchange*>(context)->connected_.store(true);
        }
    }

    void exchange(HINTERNET request) {
        if (!sendRequest(request)) {
            fail(Stage::kConnect);
        } else if (!receiveHead(request) || !receiveBody(request)) {
            fail(Stage::kAnswer);
        } else if (cutShort(request)) {
            error = ERROR_WINHTTP_CONNECTION_ERROR;
            failedStage = Stage::kAnswer;
        }
    }

    // Each step below returns false on a failed call, whose error GetLastError still holds.

    bool sendRequest(HINTERNET request) {
        if (WinHttpSetStatusCallback(request, onStatus, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
            return false;
        }
        const DWORD length = static_cast<DWORD>(body_.size());
        void* data = body_.empty() ? WINHTTP_NO_REQUEST_DATA : body_.data();
        return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length,
                                  reinterpret_cast<DWORD_PTR>(this));
    }

    // The status and the raw header lines.
    bool receiveHead(HINTERNET request) {
        if (!WinHttpReceiveResponse(request, nullptr)) {
            return false;
        }
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return false;
        }
        size = 0;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
            rawHeaders.resize(size / sizeof(wchar_t));
            if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                     WINHTTP_HEADER_NAME_BY_INDEX, rawHeaders.data(), &size,
                                     WINHTTP_NO_HEADER_INDEX)) {
                return false;
            }
            rawHeaders.resize(size / sizeof(wchar_t));
        }
        return true;
    }

    bool receiveBody(HINTERNET request) {
        char buffer[16 * 1024];
        for (;;) {
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer, sizeof buffer, &read)) {
                return false;
            }
            if (read == 0) {
                return true;
            }
            body.append(buffer, read);
        }
    }

    // WinHTTP can take a connection closed in the middle of the body for its end.
    bool cutShort(HINTERNET request) const {
        wchar_t declared[32] = {};
        DWORD size = sizeof declared;
        return status != 204 && status != 304 &&
               WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH,
                                   WINHTTP_HEADER_NAME_BY_INDEX, declared, &size,
                                   WINHTTP_NO_HEADER_INDEX) &&
               std::wcstoull(declared, nullptr, 10) != body.size();
    }

    void fail(Stage stage) {
        error = GetLastError();
        failedStage = stage;
    }

    std::shared_ptr<Session> session_;
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    HINTERNET request_;
    std::string body_;
    HANDLE done_;
};

class WinHttpClient final : public HttpClient {
public:
    explicit WinHttpClient(int connectTimeoutMillis)
        : connectTimeoutMillis_(connectTimeoutMillis),
          connectTimeout_(std::chrono::milliseconds(connectTimeoutMillis)),
          session_(std::make_shared<Session>()) {}

    HttpResponse send(const HttpRequest& request) override {
        throwIfInterrupted();
        auto exchange = std::make_shared<Exchange>(session_, open(request),
                                                   request.body.value_or(std::string()));
        if (exchange->done() == nullptr) {
            throw IoError(describeError(GetLastError()));
        }
        std::thread worker([exchange] { exchange->run(); });
        await(*exchange, worker, answerDeadline(request.timeout));
        worker.join();

        if (exchange->error != ERROR_SUCCESS) {
            throw IoError(describeFailure(*exchange));
        }
        return makeResponse(static_cast<int>(exchange->status), exchange->body,
                            parseHeaders(exchange->rawHeaders));
    }

private:
    // Returns once the worker is done; throws when the user interrupts or a time limit passes.
    void await(Exchange& exchange, std::thread& worker,
               std::optional<SteadyClock::time_point> deadline) const {
        const auto connectDeadline = SteadyClock::now() + connectTimeout_;
        const HANDLE events[] = {exchange.done(), windows::interruptionEvent()};
        for (;;) {
            const DWORD wait = waitMillis(!exchange.connected(), deadline, connectDeadline);
            const DWORD result = WaitForMultipleObjects(2, events, FALSE, wait);
            if (result == WAIT_OBJECT_0) {
                return;
            }
            if (result == WAIT_OBJECT_0 + 1 || isInterrupted()) {
                abandon(exchange, worker);
                throwInterrupted();
            }
            if (result == WAIT_FAILED) {
                const DWORD error = GetLastError();
                abandon(exchange, worker);
                throw IoError(describeError(error));
            }
            const auto now = SteadyClock::now();
            if (deadline && now >= *deadline) {
                abandon(exchange, worker);
                throw IoError("request timed out");
            }
            if (!exchange.connected() && now >= connectDeadline) {
                abandon(exchange, worker);
                throw IoError("HTTP connect timed out");
            }
        }
    }

    // One wait lasts until the nearer time limit that applies, and while connecting 50 ms at
    // most, so the end of the connect limit is seen soon once the connection stands.
    static DWORD waitMillis(bool connecting, std::optional<SteadyClock::time_point> deadline,
                            SteadyClock::time_point connectDeadline) {
        std::optional<SteadyClock::time_point> until = deadline;
        if (connecting && (!until || connectDeadline < *until)) {
            until = connectDeadline;
        }
        DWORD wait = INFINITE;
        if (until) {
            const auto left = *until - SteadyClock::now();
            const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            wait = static_cast<DWORD>(std::clamp<std::int64_t>(millis, 0, INFINITE - 1));
        }
        return connecting ? std::min<DWORD>(wait, 50) : wait;
    }

    static void abandon(Exchange& exchange, std::thread& worker) {
        exchange.closeRequest();
        // The worker usually ends as soon as its handle is closed; one still blocked inside
        // WinHTTP is left to finish on its own: it holds everything it uses.
        if (WaitForSingleObject(exchange.done(), 100) == WAIT_OBJECT_0) {
            worker.join();
        } else {
            worker.detach();
        }
    }

    static std::string describeFailure(const Exchange& exchange) {
        if (exchange.error == ERROR_WINHTTP_TIMEOUT) {
            // WinHTTP limits only the connect; sending and the answer are timed by the caller.
            return exchange.failedStage == Exchange::Stage::kConnect ? "HTTP connect timed out"
                                                                     : "request timed out";
        }
        return describeError(exchange.error);
    }

    HINTERNET open(const HttpRequest& request) {
        const std::optional<base::UrlParts> url = base::parseUrl(request.url);
        if (!url) {
            throw InvalidRequest(base::urlProblem(request.url).value_or("invalid URL"));
        }
        // An IPv6 literal keeps its brackets: WinHTTP writes the name it is given into the Host
        // header, where the literal must stand in brackets.
        const HINTERNET connection = session_->connection(windows::toUtf16(url->host),
                                                          static_cast<INTERNET_PORT>(url->port));

        const bool secure = url->scheme == "https";
        // The path is sent exactly as given: the address check has already refused whatever
        // would need escaping.
        DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        if (secure) {
            flags |= WINHTTP_FLAG_SECURE;
        }
        HINTERNET handle =
            WinHttpOpenRequest(connection, windows::toUtf16(request.method).c_str(),
                               windows::toUtf16(url->pathAndQuery).c_str(), nullptr,
                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (handle == nullptr) {
            throw IoError(describeError(GetLastError()));
        }
        std::unique_ptr<void, decltype(&WinHttpCloseHandle)> guard(handle, WinHttpCloseHandle);
        configure(handle, secure);
        for (const auto& [name, value] : request.headers) {
            requireValidHeaderValue(name, value);
            // Each character of the value is at most U+00FF, one octet on the wire.
            const std::wstring line = windows::toUtf16(name) + L": " + windows::toUtf16(value);
            if (!WinHttpAddRequestHeaders(handle, line.c_str(), static_cast<DWORD>(line.size()),
                                          WINHTTP_ADDREQ_FLAG_ADD)) {
                throw IoError(describeError(GetLastError()));
            }
        }
        return guard.release();
    }

    void configure(HINTERNET handle, bool secure) const {
        // No cookies, no answers to authentication challenges, no redirects: the bearer token
        // travels only in the header the caller set, and a redirect comes back as the answer.
        DWORD disabled =
            WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_REDIRECTS;
        if (!WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
            throw IoError(describeError(GetLastError()));
        }
        // The connect limit is WinHTTP's; sending and the answer are timed by the caller's
        // deadline, so WinHTTP's own limits for them are off.
        if (!WinHttpSetTimeouts(handle, 0, connectTimeoutMillis_, 0, 0)) {
            throw IoError(describeError(GetLastError()));
        }
        if (secure) {
            // A server that asks for a client certificate gets none instead of failing the
            // handshake with ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED.
            WinHttpSetOption(handle, WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                             WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
        }
    }

    int connectTimeoutMillis_;
    SteadyClock::duration connectTimeout_;
    std::shared_ptr<Session> session_;
};

}  // namespace

std::shared_ptr<HttpClient> newHttpClient(base::Duration connectTimeout) {
    return std::make_shared<WinHttpClient>(
        static_cast<int>(connectTimeoutMillis(connectTimeout, INT_MAX)));
}

}  // namespace platform
