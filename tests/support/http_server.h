#pragma once

// Real HTTP(S) servers on the loopback interface for tests, benchmarks and
// tools.
//
// RecordingServer: an HTTP or HTTPS server (its own threads) that records every
// request and answers each path as the test scripted it: status, headers,
// body, a delay, a body trickled byte by byte, a huge generated body, or no
// answer at all.
//
// RawHttpServer: a bare TCP listener that reads one HTTP request per
// connection and answers with exactly the bytes it was given, optionally one
// byte at a time, or never. It serves what the HTTP server above cannot:
// status lines of any form, a status line that arrives byte by byte, a
// connection that is accepted and then left silent. It runs a Qt event loop
// on its own thread, so the program needs a QCoreApplication.
//
// Both listen on 127.0.0.1 (RecordingServer over HTTPS on another address of
// this host when asked) on a port the system picks, start in their
// constructor and stop in their destructor (holding answers are released).
// Creating either makes the process ignore SIGPIPE, so that a client that
// hangs up never kills the test.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // the path with its query, as in the request line
    std::string version; // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int clientPort = 0; // the client's port: requests with the same one came over one connection
    // When the server had the whole request, its body included (recorded
    // before the answer), on the steady clock.
    std::chrono::steady_clock::time_point arrived{};

    // The first value of a header (the name case-insensitive), "" when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

// How RecordingServer answers one path.
struct ScriptedAnswer {
    int status = 200; // the reason phrase is the standard one of the status
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers; // e.g. {"Location", "/elsewhere"}
    std::chrono::milliseconds delay{0};                       // wait this long before answering
    bool neverAnswer = false;                                 // hold the request until the server stops
    std::chrono::milliseconds trickleInterval{0}; // > 0: send the body one byte at a time with this pause
    std::uint64_t generatedBodyBytes = 0;         // > 0: a body of that many bytes made on the fly
    // > 0: the body is announced whole (Content-Length) but the connection
    // is closed after this many of its bytes, as a download cut off.
    std::size_t cutAfterBytes = 0;
};

// How an HTTPS RecordingServer keeps its connections, and where it listens.
struct HttpsSetup {
    std::chrono::seconds keepAlive{1};     // an idle kept-alive connection is closed after this
    std::size_t requestsPerConnection = 5; // and one that carried this many requests
    std::string address = "127.0.0.1";     // an IPv4 address of this host; the certificate must name it
};

// An HTTP server, or with TLS an HTTPS server, on 127.0.0.1 or the address given.
class RecordingServer {
public:
    // Plain HTTP.
    RecordingServer();
    // HTTPS with the given certificate and private key (PEM files). An idle
    // kept-alive connection is closed after `keepAlive`.
    RecordingServer(const std::filesystem::path& certificate, const std::filesystem::path& privateKey,
                    std::chrono::seconds keepAlive = std::chrono::seconds(1));
    // HTTPS as above, with its connections and its address as given.
    RecordingServer(const std::filesystem::path& certificate, const std::filesystem::path& privateKey,
                    HttpsSetup setup);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://<address>:<port>", without a slash at the end.
    std::string BaseUrl() const;

    // The answer for requests whose target is exactly `path` (path and query,
    // "/file.php?get_file"), or else whose path without query is exactly
    // `path`; every other request gets `SetDefaultAnswer`'s answer (at first
    // 200 with an empty body).
    void SetAnswer(const std::string& path, ScriptedAnswer answer);
    void SetDefaultAnswer(ScriptedAnswer answer);

    // Every request so far, in order of arrival (recorded before the answer).
    std::vector<RecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    // Waits until at least `count` requests arrived, at most `bound`.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const;
    // Forgets the recorded requests.
    void ClearRequests();

    // Bytes of generated bodies that the connections took so far.
    std::uint64_t GeneratedBytesSent() const;

private:
    void Start();
    ScriptedAnswer AnswerFor(const std::string& target, const std::string& path) const;
    // Waits for `duration` or until the server stops; false when it stops.
    bool Pause(std::chrono::milliseconds duration) const;

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    HttpsSetup setup_; // keepAlive 1 s and 127.0.0.1 for plain HTTP too
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, ScriptedAnswer> answers_;
    ScriptedAnswer defaultAnswer_;
    std::uint64_t generatedBytesSent_ = 0;
};

class RawHttpWorker;

// A bare HTTP/1.x listener on 127.0.0.1 with a fixed raw answer.
class RawHttpServer {
public:
    // Answers every request with `response`, written as is; with a positive
    // interval one byte at a time with that pause between bytes. An empty
    // response means the request is never answered: the connection stays
    // open and silent until the client gives up or the server stops. After a
    // complete response the server closes the connection.
    explicit RawHttpServer(std::string response, std::chrono::milliseconds byteInterval = {});
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int Port() const;
    std::string BaseUrl() const; // "http://127.0.0.1:<port>"

    // Connections accepted so far.
    std::size_t ConnectionCount() const;
    // The raw requests (request line, headers, body) received so far.
    std::vector<std::string> Requests() const;
    // Waits until at least `count` requests arrived, at most `bound`.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const;
    // Waits until every connection was closed by either side, at most `bound`.
    bool WaitForAllClosed(std::chrono::milliseconds bound) const;

private:
    std::unique_ptr<RawHttpWorker> worker_;
};

// An https:// base URL on 127.0.0.1 (a RecordingServer's, a SlowLink's) as a
// client that checks the server against the test CA must name it: on Windows
// by the name localhost, which TestCertificates::Server() names too, since
// the system's client checks a CA file by host name alone; elsewhere as it is.
std::string TrustedUrl(std::string baseUrl);

// A loopback port on which nothing listens just now (bound once by the
// system, then released), for a server the test starts there later.
int UnusedLoopbackPort();

// A loopback port that refuses every connection while this program runs:
// bound by it and never listening, so that no server of another test running
// beside it can take the port and leave a connection unanswered where a
// refusal was wanted.
int RefusingLoopbackPort();

} // namespace testsupport
