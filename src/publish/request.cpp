#include "publish/request.h"

#include "text/fields.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <curl/curl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

namespace publish {

namespace {

using Clock = std::chrono::steady_clock;

// The most of an answer's body a kept-alive post reads (and drops) to keep
// the connection; a longer body closes the connection instead.
constexpr std::size_t kMaxDiscardedBody = 64 * 1024;

const std::string& UserAgent() {
    static const std::string kAgent =
        "orvana_ruru/" + std::to_string(ORVANA_VERSION_MAJOR) + '.' + std::to_string(ORVANA_VERSION_MINOR) +
        '.' + std::to_string(ORVANA_VERSION_PATCH) + '.' + std::to_string(ORVANA_VERSION_TWEAK);
    return kAgent;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the callbacks learn during one exchange.
struct Exchange {
    // What to do with the answer.
    bool stopAtHeaders = false; // POST on a connection of its own: the status decides, the body is not read
    bool discardBody = false;   // POST on the kept-alive connection: the body is read and dropped
    const BodySink* sink = nullptr; // GET, streamed
    std::string* body = nullptr;    // GET, bounded
    std::size_t maxBody = 0;

    // What happened.
    long code = 0;
    std::string reason;
    std::string location;     // of the final answer
    std::string retryAfter;   // of the final answer
    bool headersDone = false; // the header block of the final (non-1xx) answer is complete
    Clock::time_point headersAt;
    bool connected = false; // the connection is up, the request goes out
    bool bodyTooLarge = false;
    std::size_t discarded = 0;
    bool sinkStopped = false;
    // Start of the idle clock, moved on by the callbacks and, for outgoing bytes, by Run.
    Clock::time_point lastActivity;
};

// "HTTP/1.1 404 Not Found": the code and the rest of the line after it,
// without surrounding blanks.
void ParseStatusLine(std::string_view line, Exchange& exchange) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    std::size_t at = line.find(' ');
    at = at == std::string_view::npos ? line.size() : at;
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    long code = 0;
    std::size_t digits = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 3) {
        code = code * 10 + (line[at] - '0');
        ++at;
        ++digits;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::string_view reason = line.substr(at);
    while (!reason.empty() && blank(reason.front())) {
        reason.remove_prefix(1);
    }
    while (!reason.empty() && blank(reason.back())) {
        reason.remove_suffix(1);
    }
    exchange.code = code;
    exchange.reason = text::ValidUtf8(reason);
    exchange.location.clear();
    exchange.retryAfter.clear();
    exchange.headersDone = false;
}

// The value of a header line when its name is `name` (any letter case),
// without surrounding blanks; nothing for another header.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return std::nullopt;
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(line[i]) != lower(name[i])) {
            return std::nullopt;
        }
    }
    std::string_view value = line.substr(name.size() + 1);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && blank(value.back())) {
        value.remove_suffix(1);
    }
    return value;
}

std::size_t OnHeader(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto& exchange = *static_cast<Exchange*>(data);
    const std::size_t length = size * count;
    const std::string_view line(buffer, length);
    exchange.lastActivity = Clock::now();
    if (exchange.headersDone) {
        return length; // trailers of a chunked body
    }
    if (line.starts_with("HTTP/")) {
        ParseStatusLine(line, exchange);
    } else if (const auto location = HeaderValue(line, "location")) {
        exchange.location = text::ValidUtf8(*location);
    } else if (const auto retryAfter = HeaderValue(line, "retry-after")) {
        exchange.retryAfter = text::ValidUtf8(*retryAfter);
    } else if ((line == "\r\n" || line == "\n") && (exchange.code < 100 || exchange.code >= 200)) {
        exchange.headersDone = true;
        exchange.headersAt = Clock::now();
        if (exchange.stopAtHeaders) {
            return 0; // ends the transfer; the outcome is already known
        }
    }
    return length;
}

// Treats one piece of the body in the way set in the Exchange. Each way of refusing a piece sets a
// flag before returning 0, so that Classify can name the cause.
std::size_t OnBody(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto& exchange = *static_cast<Exchange*>(data);
    const std::size_t length = size * count;
    exchange.lastActivity = Clock::now();
    if (exchange.discardBody) {
        // The answer's body is read only so that the connection can carry
        // the next request; a large one is not worth waiting for.
        exchange.discarded += length;
        if (exchange.discarded > kMaxDiscardedBody) {
            exchange.bodyTooLarge = true;
            return 0;
        }
    } else if (exchange.sink != nullptr) {
        if (!(*exchange.sink)(exchange.code, std::string_view(buffer, length))) {
            exchange.sinkStopped = true;
            return 0;
        }
    } else if (exchange.body != nullptr) {
        // Checked before the append, so the body never grows past maxBody. With a limit of 10 and
        // 8 bytes held, a piece of 2 is kept; a piece of 3 is refused whole and the 8 bytes stay.
        if (exchange.body->size() + length > exchange.maxBody) {
            exchange.bodyTooLarge = true;
            return 0;
        }
        exchange.body->append(buffer, length);
    }
    return length;
}

// libcurl calls this once the connection is ready, TLS handshake included, and before the request
// is sent, also on a reused connection. The idle clock restarts here, so slow connecting does not
// count as waiting for an answer.
int OnConnected(void* data, char* /*primaryIp*/, char* /*localIp*/, int /*primaryPort*/, int /*localPort*/) {
    auto& exchange = *static_cast<Exchange*>(data);
    exchange.connected = true;
    exchange.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

Failure Classify(CURLcode code, const Exchange& exchange) {
    switch (code) {
    case CURLE_OK:
        return Failure::None;
    case CURLE_COULDNT_RESOLVE_HOST:
        return Failure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return Failure::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl has one timeout code for both of its limits, so the connected flag tells them
        // apart. An exchange limit that runs out while still connecting therefore also gives
        // ConnectTimeout.
        return exchange.connected ? Failure::ExchangeTimeout : Failure::ConnectTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return Failure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
        return Failure::Tls;
    default:
        // A callback that stops the transfer shows up as a write error; the flags tell a body over
        // its limit or a stopping sink from a real transfer error.
        return exchange.bodyTooLarge ? Failure::BodyTooLarge
                                     : (exchange.sinkStopped ? Failure::Stopped : Failure::Transfer);
    }
}

// Keeps its defaults also when Run gives up on a slow body, so None does not by itself mean that
// the body was read to its end.
struct RunResult {
    Failure failure = Failure::None;
    std::string detail;
};

std::once_flag globalInitOnce;

// Sets everything a request shares and runs it to its end, honouring the
// three time limits. The idle clock is kept here rather than by the library's
// low-speed check, which counts whole seconds.
//
// A fresh connection is opened and closed afterwards unless keepAlive is
// set; the multi handle then keeps the connection for the next exchange.
RunResult Run(CURLM* multi, CURL* easy, Exchange& exchange, const std::string& url,
              const TransportOptions& options, bool keepAlive) {
    GlobalInit();
    std::array<char, CURL_ERROR_SIZE> error{};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Without keepAlive these two options rule out both taking an old connection and leaving this
    // one open. With it, the multi handle's cache supplies a usable connection, or a new one is
    // opened.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, keepAlive ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, keepAlive ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent().c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caBundle.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caBundle.c_str());
    } else {
#ifdef _WIN32
        // The system's roots; a revocation server that cannot be reached (often
        // so behind a race site's network) must not fail every exchange.
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    }
    // To libcurl, 0 means its default limit for connecting and no limit for the whole exchange, so
    // values below 1 are raised to 1 ms.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, options.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, options.exchangeTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &exchange);

    if (multi == nullptr || curl_multi_add_handle(multi, easy) != CURLM_OK) {
        return {Failure::Transfer, "the HTTP client could not be set up"};
    }
    const auto bodyGrace = std::chrono::milliseconds(std::max(1L, options.answerBodyMs));
    const auto answerTimeout = std::chrono::milliseconds(std::max(1L, options.answerTimeoutMs));
    exchange.lastActivity = Clock::now();
    curl_off_t uploaded = 0;
    RunResult result;
    bool finished = false;
    const auto cancelled = [&options] { return options.cancel != nullptr && options.cancel->load(); };
    // A cancel is seen within this time even while the server is silent.
    constexpr auto kCancelCheck = std::chrono::milliseconds(100);
    while (true) {
        // Tested before the first perform, so a flag that is already set ends the exchange before
        // anything is sent.
        if (cancelled()) {
            result = {Failure::Cancelled, "cancelled"};
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = {Failure::Transfer, "the HTTP client failed"};
            break;
        }
        if (running == 0) {
            finished = true;
            break;
        }
        const auto now = Clock::now();
        if (exchange.discardBody && exchange.headersDone && now - exchange.headersAt >= bodyGrace) {
            // The status is known; a body that takes its time costs the
            // connection, not the caller's wait.
            break;
        }
        // No callback here reports outgoing bytes, so the library's counter is compared with the
        // last value seen. A change restarts the idle clock, and a long upload is not mistaken for
        // a silent server.
        curl_off_t uploadedNow = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploadedNow);
        if (uploadedNow != uploaded) {
            uploaded = uploadedNow;
            exchange.lastActivity = now;
        }
        auto wait = options.cancel != nullptr ? kCancelCheck : std::chrono::milliseconds(1000);
        if (exchange.connected) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange.lastActivity);
            if (idle >= answerTimeout) {
                result = {Failure::AnswerTimeout,
                          "no answer data within " + std::to_string(answerTimeout.count()) + " ms"};
                break;
            }
            // Sleeps no longer than the limit leaves: with 5000 ms allowed and 4960 ms idle, the
            // wait shrinks to 40 ms.
            wait = std::min(wait, answerTimeout - idle);
        }
        if (exchange.discardBody && exchange.headersDone) {
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      bodyGrace - (now - exchange.headersAt)));
        }
        // At least 1 ms, because a remainder below a millisecond is cut to 0 and the loop would
        // then spin without sleeping.
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())),
                            nullptr) != CURLM_OK) {
            result = {Failure::Transfer, "the HTTP client failed"};
            break;
        }
    }
    if (finished) {
        CURLcode code = CURLE_OK;
        int queued = 0;
        // Must come before the handle is removed, because the messages do not survive that. The
        // code of the finished transfer is found only in this queue.
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result; // NOLINT(cppcoreguidelines-pro-type-union-access): the library's
                                             // message type
            }
        }
        result.failure = Classify(code, exchange);
        if (result.failure != Failure::None) {
            result.detail =
                text::ValidUtf8(error[0] != '\0' ? std::string_view(error.data()) : curl_easy_strerror(code));
        }
    }
    // After an early break this halts the transfer still in progress. The connection cache belongs
    // to the multi handle and outlasts the removal.
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    return result;
}

// Runs one GET on handles of its own. The status is copied after a failure too, so an answer
// broken off half-way still shows its code.
GetAnswer Get(const std::string& url, const TransportOptions& options, Exchange& exchange) {
    GetAnswer answer;
    const Easy easy(curl_easy_init());
    if (!easy) {
        answer.failure = Failure::Transfer;
        answer.detail = "the HTTP client could not be set up";
        return answer;
    }
    curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    const Multi multi(curl_multi_init());
    const RunResult result = Run(multi.get(), easy.get(), exchange, url, options, false);
    answer.complete = result.failure == Failure::None;
    answer.code = exchange.code;
    answer.reason = exchange.reason;
    answer.failure = result.failure;
    answer.detail = result.detail;
    return answer;
}

// One POST of the body to the URL, judged by its status line.
Outcome Post(CURLM* multi, CURL* easy, const std::string& url, const std::string& body,
             const TransportOptions& options, bool keepAlive) {
    Outcome outcome;
    outcome.sent = true;

    Exchange exchange;
    exchange.stopAtHeaders = !keepAlive;
    exchange.discardBody = keepAlive;
    RunResult result;
    curl_slist* list = nullptr;
    bool listComplete = true;
    static constexpr std::array<const char*, 3> kHeaders = {"Content-Type: application/json",
                                                            "Expect:", "Connection: close"};
    // A kept-alive connection leaves out the last one.
    const std::size_t headerCount = keepAlive ? kHeaders.size() - 1 : kHeaders.size();
    for (std::size_t i = 0; i < headerCount; ++i) {
        const char* header = kHeaders.at(i);
        curl_slist* const longer = curl_slist_append(list, header);
        if (longer == nullptr) {
            listComplete = false;
            break;
        }
        list = longer;
    }
    const HeaderList headerList(list);
    if (multi == nullptr || easy == nullptr || !listComplete) {
        result = {Failure::Transfer, "the HTTP client could not be set up"};
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
        result = Run(multi, easy, exchange, url, options, keepAlive);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    }

    if (exchange.headersDone) {
        // The answer is in; dropping the connection before its body is no failure.
        outcome.code = exchange.code;
        outcome.reason = exchange.reason;
        outcome.location = exchange.location;
        outcome.retryAfter = exchange.retryAfter;
        outcome.success = exchange.code >= 100 && exchange.code <= 399;
        outcome.caption = outcome.success ? "OK" : std::to_string(exchange.code) + ' ' + exchange.reason;
        return outcome;
    }
    // No complete answer: the code of the status line if one arrived, else 500.
    outcome.code = exchange.code != 0 ? exchange.code : 500;
    outcome.reason = exchange.code != 0 ? exchange.reason : std::string();
    outcome.caption = std::to_string(outcome.code) + ' ' + outcome.reason;
    outcome.failure = result.failure != Failure::None ? result.failure : Failure::Transfer;
    outcome.detail = result.detail.empty() ? "the answer ended before its headers" : result.detail;
    return outcome;
}

} // namespace

void GlobalInit() {
    std::call_once(globalInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Joins the parts unchanged: "base/", "u7" and "sync" give "base/u7/sync", and an empty user gives
// "base/sync".
std::string PublishUrl(std::string_view baseUrl, std::string_view user, std::string_view endpoint) {
    std::string url(baseUrl);
    if (!user.empty()) {
        url += user;
        url += '/';
    }
    url += endpoint;
    return url;
}

bool IsBlankPassword(std::string_view password) {
    return text::TrimBlanks(password).empty();
}

// The password only decides whether to send; it is not added to the body, which goes out as given.
Outcome PostWire(const std::string& baseUrl, const std::string& user, const std::string& password,
                 const std::string& endpoint, const std::string& body, const TransportOptions& options) {
    if (IsBlankPassword(password)) {
        return {};
    }
    const Multi multi(curl_multi_init());
    const Easy easy(curl_easy_init());
    return Post(multi.get(), easy.get(), PublishUrl(baseUrl, user, endpoint), body, options, false);
}

// The multi handle holds the open connection, so it has to outlive a single post. Members are
// destroyed in reverse order, the easy handle before the multi handle.
struct Connection::Handles {
    Multi multi{curl_multi_init()};
    Easy easy{curl_easy_init()};
};

Connection::Connection() : handles_(std::make_unique<Handles>()) {}

Connection::~Connection() = default;

Outcome Connection::Post(const std::string& url, const std::string& body, const TransportOptions& options) {
    // The qualified name is needed because a plain Post would find the member here. A null handle
    // comes back as a failed outcome.
    return publish::Post(handles_->multi.get(), handles_->easy.get(), url, body, options, true);
}

void Connection::Close() {
    // Destroying the old multi handle closes its connection. The new handles are made first, so a
    // failed allocation leaves the old ones in place.
    handles_ = std::make_unique<Handles>();
}

GetAnswer GetRequest(const std::string& url, const TransportOptions& options, std::size_t maxBodyBytes) {
    std::string body;
    Exchange exchange;
    exchange.body = &body;
    exchange.maxBody = maxBodyBytes;
    GetAnswer answer = Get(url, options, exchange);
    // Moved out after a failure too, so an incomplete answer can carry the part received up to
    // then.
    answer.body = std::move(body);
    return answer;
}

GetAnswer GetRequest(const std::string& url, const TransportOptions& options, const BodySink& sink) {
    Exchange exchange;
    exchange.sink = &sink;
    return Get(url, options, exchange);
}

} // namespace publish
