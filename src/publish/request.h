#pragma once

// Requests to the live-results service: one blocking HTTP(S) exchange per
// call.
//
// Transport rules, the same for every request:
// - HTTP/1.1 (never HTTP/2, whose answers have no reason phrase), no proxy
//   (environment variables are not consulted), only http:// and https:// URLs;
// - the documents of the race go over one kept-alive connection (Connection),
//   so that a finish does not pay a TCP and TLS handshake for each of its
//   documents; a connection the server closed is replaced transparently. The
//   free functions open a fresh connection per request and close it
//   afterwards ("Connection: close");
// - TLS verified, chain and host name, against the system's roots or the
//   CA bundle of the options; redirects are never followed;
// - connecting (TCP and TLS handshake) is capped at connectTimeoutMs; after
//   that, each wait for answer data is capped at answerTimeoutMs; the clock
//   restarts whenever request bytes go out or answer data arrive (a complete
//   header line or a piece of the body). Because a server could keep that
//   clock alive for ever by trickling bytes, the whole exchange is also
//   capped at exchangeTimeoutMs.
//
// GlobalInit() must run once at program start, before any other thread uses
// this layer; main() calls it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace publish {

struct TransportOptions {
    long answerTimeoutMs = 5000;    // each wait for answer data
    long connectTimeoutMs = 10000;  // TCP connect and TLS handshake together
    long exchangeTimeoutMs = 30000; // the whole exchange, whatever the server does (downloads set more)
    // Connection::Post: once the status line and headers are in, the answer's
    // body may take this long to keep the connection; then it is dropped.
    long answerBodyMs = 1000;
    std::string caBundle; // PEM file of trusted roots; empty: the system's roots
    // When set and true, the exchange ends at once (Failure::Cancelled), also
    // one that is waiting for the server; set from any thread. The station
    // sets it when it closes, so that no server can hold the close up.
    const std::atomic<bool>* cancel = nullptr;
};

// Why an exchange did not complete.
enum class Failure {
    None,            // the answer arrived (whatever its status)
    HostNotFound,    // the server's name could not be resolved
    Connect,         // connection refused or the server unreachable
    ConnectTimeout,  // no connection within connectTimeoutMs
    Tls,             // the TLS handshake failed
    Certificate,     // the server's certificate was rejected (untrusted, expired, another host)
    AnswerTimeout,   // no answer data within answerTimeoutMs
    ExchangeTimeout, // the whole exchange took longer than exchangeTimeoutMs
    BodyTooLarge,    // GetRequest: the body exceeded the bound
    Stopped,         // GetRequest: the body sink asked to stop
    Transfer,        // anything else: a broken answer, an unusable URL, a lost connection
    Cancelled,       // the caller's cancel flag was set
};

// What the HTTP library measured of one exchange (the check before the race
// shows it): microseconds from the exchange's start, each stage counted to
// its end; 0 for a stage that was not reached or not needed (the TLS
// handshake of http://, the connection of a kept-alive one).
struct Timings {
    std::int64_t resolvedUs = 0;  // the server's name resolved
    std::int64_t connectedUs = 0; // the TCP connection made
    std::int64_t handshakeUs = 0; // the TLS handshake done
    std::int64_t requestUs = 0;   // the request about to go out
    std::int64_t firstByteUs = 0; // the answer's first byte in
    std::int64_t totalUs = 0;
    std::string address; // the server's IP address, once connected
};

// The result of a post, as the web status shows it.
struct Outcome {
    bool sent = false;    // false: blank password, nothing happened and the status stays as it is
    bool success = false; // the answer's status lies from 100 to 399 (shown green)
    long code = 0;        // the status code; 500 when no status line arrived
    std::string reason;   // the reason phrase of the status line, UTF-8 (invalid bytes "?")
    std::string caption;  // "OK" on success, else "<code> <reason>" (a failed connection: "500 ")
    Failure failure = Failure::None;
    std::string detail; // why the exchange failed, for diagnostics; empty when it completed
    Timings timings;
    // Headers of the answer that say what to do next, as the service sent
    // them (UTF-8, invalid bytes "?"); empty when absent.
    std::string location;   // "Location": where a redirect points
    std::string retryAfter; // "Retry-After": seconds, or an HTTP date
};

// Initialises the HTTP library once for the whole program (safe to call again).
void GlobalInit();

// The publishing URL: the base URL (ending with "/"), then "<user>/" when the
// user ID is not empty, then the endpoint name.
std::string PublishUrl(std::string_view baseUrl, std::string_view user, std::string_view endpoint);

// True when the password is empty after removing leading and trailing blanks
// and control characters: no request is made with it.
bool IsBlankPassword(std::string_view password);

// The answer to a GET.
struct GetAnswer {
    bool complete = false; // the whole answer arrived (of whatever status)
    long code = 0;         // the status code, 0 when no status line arrived
    std::string reason;    // the reason phrase, UTF-8 (invalid bytes "?")
    std::string body;      // the body (the bounded form only)
    Failure failure = Failure::None;
    std::string detail; // why the exchange failed; empty when it completed
    Timings timings;
};

// Receives the body of a GET piece by piece with the answer's status code;
// returns false to stop the transfer (the answer is then not complete).
using BodySink = std::function<bool(long statusCode, std::string_view chunk)>;

// Posts one document in its wire form to PublishUrl(baseUrl, user, endpoint):
// "POST", "Content-Type: application/json". With a blank password nothing
// happens (sent == false). The answer is judged by its status line alone: once
// the headers are in, the connection is dropped and the body is never read.
// Never throws.
Outcome PostWire(const std::string& baseUrl, const std::string& user, const std::string& password,
                 const std::string& endpoint, const std::string& body, const TransportOptions& options);

// One kept-alive connection to the web service for a series of posts, used
// by one thread at a time. Each Post is an exchange as PostWire makes it, but
// the answer's body is read (and dropped) so that the connection can carry
// the next post; a body that is large or slow closes the connection instead,
// without changing the outcome.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Posts the body (a document in its wire form) to the URL. Never throws.
    Outcome Post(const std::string& url, const std::string& body, const TransportOptions& options,
                 std::string_view contentType = "application/json");
    // A GET on this connection, its body kept up to maxBodyBytes (as GetRequest).
    GetAnswer Get(const std::string& url, const TransportOptions& options, std::size_t maxBodyBytes);
    // Drops the connection; the next Post opens a new one.
    void Close();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// A plain GET with the transport rules above; the body is kept up to
// maxBodyBytes (a longer body stops the transfer: Failure::BodyTooLarge).
GetAnswer GetRequest(const std::string& url, const TransportOptions& options, std::size_t maxBodyBytes);

// A plain GET whose body goes to the sink as it arrives (downloads).
GetAnswer GetRequest(const std::string& url, const TransportOptions& options, const BodySink& sink);

} // namespace publish
