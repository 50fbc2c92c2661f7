/*
 * Runs two kinds of loopback test server and supplies helpers that hand out ports and adapt URLs.
 * The httplib server stores each request under its mutex and signals the waiters before it looks
 * up and sends the scripted answer, so a test can see a request whose answer is still held back.
 * The raw server keeps its sockets on one Qt thread, where it gathers bytes until a request is
 * complete, records it and writes the given bytes back; its outer class only forwards to that
 * worker. Both constructors return once the port is known and connections can be served. Teardown
 * has an order too: held handlers are released, or sockets deleted on their own thread, before the
 * thread is waited for.
 */
#include "http_server.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <httplib.h>
#include <stdexcept>

namespace testsupport {

namespace {

// This holds for the whole process and is not undone when a server goes. A write to a connection
// the peer has closed then returns an error instead of ending the program.
void IgnoreSigPipe() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Folds only the ASCII letters, whatever the locale. The lengths are compared too, since both
// ranges are given with their ends: "Host" matches "HOST" but not "Hosts".
bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

} // namespace

// ---------------------------------------------------------------- RecordedRequest

std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) {
            return value;
        }
    }
    // A header sent with an empty value gives the same result as a missing one; HasHeader tells
    // the two apart.
    return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return SameName(header.first, name); });
}

// ---------------------------------------------------------------- RecordingServer

RecordingServer::RecordingServer() : server_(std::make_unique<httplib::Server>()) {
    Start();
}

// Sets only the keep-alive time; the rest of the setup keeps its defaults, 5 requests per
// connection on 127.0.0.1.
RecordingServer::RecordingServer(const std::filesystem::path& certificate,
                                 const std::filesystem::path& privateKey, std::chrono::seconds keepAlive)
    : RecordingServer(certificate, privateKey, HttpsSetup{keepAlive}) {}

RecordingServer::RecordingServer(const std::filesystem::path& certificate,
                                 const std::filesystem::path& privateKey, HttpsSetup setup)
    : tls_(true), setup_(std::move(setup)) {
    const std::string certificateFile = certificate.string();
    const std::string keyFile = privateKey.string();
    server_ = std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str());
    // Checked before Start, so an unusable certificate or key throws while there is no thread to
    // join.
    if (!server_->is_valid()) {
        throw std::runtime_error("the HTTPS test server cannot use " + certificateFile + " and " + keyFile);
    }
    Start();
}

RecordingServer::~RecordingServer() {
    {
        // The flag is set under the mutex so that a handler between its check of the flag and its
        // sleep cannot miss the wake-up.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Comes after the wake-up: the listening thread ends only when its handlers have returned, so
    // with one still held in neverAnswer the join below would wait forever.
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Must be the last step of a constructor: from here on other threads use the members through the
// captured `this`.
void RecordingServer::Start() {
    IgnoreSigPipe();
    // One handler serves all routes and may run on several httplib threads at once, so it touches
    // the shared members only under mutex_.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        // The handler runs once the whole request has been read.
        RecordedRequest record{request.method,
                               request.target,
                               request.version,
                               {},
                               request.body,
                               request.remote_port,
                               std::chrono::steady_clock::now()};
        // httplib keeps headers in a multimap, so their order here need not be the order in which
        // the client sent them.
        record.headers.assign(request.headers.begin(), request.headers.end());
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(std::move(record));
        }
        changed_.notify_all();

        // A copy, taken under the lock and used without it: a later SetAnswer does not change an
        // answer already under way, and a slow answer does not block the test's calls.
        const ScriptedAnswer answer = AnswerFor(request.target, request.path);
        if (answer.neverAnswer) {
            // Takes precedence over the delay and every kind of body. The request occupies one of
            // httplib's threads until the destructor sets stopping_.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_; });
            response.status = 503;
            return;
        }
        if (answer.delay.count() > 0 && !Pause(answer.delay)) {
            response.status = 503;
            return;
        }
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        // The first matching kind of body wins: generated, then cut, then trickled, then plain. A
        // cut at or past the end of the body is no cut: with a 4-byte body and cutAfterBytes 10,
        // the later branches decide.
        if (answer.generatedBodyBytes > 0) {
            response.set_content_provider(
                answer.generatedBodyBytes, answer.contentType,
                [this](std::size_t /*offset*/, std::size_t length, httplib::DataSink& sink) {
                    // httplib calls the provider again with the remaining length until the whole
                    // body is out. A body of 150000 bytes goes as 65536, 65536 and 18928. The
                    // chunk is shared by all requests and only read.
                    static const std::string kChunk(std::size_t{64} * 1024, 'x');
                    const std::size_t count = std::min(length, kChunk.size());
                    // A failed write means the client has gone; its bytes are not counted.
                    if (!sink.write(kChunk.data(), count)) {
                        return false;
                    }
                    const std::lock_guard lock(mutex_);
                    generatedBytesSent_ += count;
                    // Ends the body early on shutdown, or the destructor would wait until a huge
                    // body had been sent.
                    return !stopping_;
                });
        } else if (answer.cutAfterBytes > 0 && answer.cutAfterBytes < answer.body.size()) {
            // The body is captured by value because the provider runs after this handler has
            // returned and `answer` is gone. With a 10-byte body cut at 4, the first call sends
            // bytes 0 to 3 under a Content-Length of 10; the next comes with offset 4, sends
            // nothing and returns false.
            response.set_content_provider(
                answer.body.size(), answer.contentType,
                [body = answer.body, cut = answer.cutAfterBytes](std::size_t offset, std::size_t /*length*/,
                                                                 httplib::DataSink& sink) {
                    // Returning false ends the connection with the body unfinished.
                    return offset < cut && sink.write(body.data() + offset, cut - offset);
                });
        } else if (answer.trickleInterval.count() > 0 && !answer.body.empty()) {
            response.set_content_provider(
                answer.body.size(), answer.contentType,
                [this, body = answer.body, interval = answer.trickleInterval](
                    std::size_t offset, std::size_t /*length*/, httplib::DataSink& sink) {
                    // One byte for each call, and httplib moves the offset on by one. The pause
                    // follows the last byte as well, so 5 bytes at 100 ms take about 500 ms. A
                    // stopping server makes Pause return false, which breaks the body off.
                    return sink.write(body.data() + offset, 1) && Pause(interval);
                });
        } else {
            response.set_content(answer.body, answer.contentType);
        }
    };
    // The pattern matches every path. httplib passes HEAD requests to the Get handlers too, so
    // they are recorded and answered likewise.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    server_->set_keep_alive_timeout(static_cast<time_t>(setup_.keepAlive.count()));
    server_->set_keep_alive_max_count(setup_.requestsPerConnection);

    // Binding happens here and not on the new thread, so port_ is final before that thread starts
    // and can be read without the lock.
    port_ = server_->bind_to_any_port(setup_.address);
    if (port_ <= 0) {
        throw std::runtime_error("the test server cannot listen on " + setup_.address);
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works once the server runs: wait for that, with a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the test server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string RecordingServer::BaseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://" + setup_.address + ":" + std::to_string(port_);
}

void RecordingServer::SetAnswer(const std::string& path, ScriptedAnswer answer) {
    const std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

void RecordingServer::SetDefaultAnswer(ScriptedAnswer answer) {
    const std::lock_guard lock(mutex_);
    defaultAnswer_ = std::move(answer);
}

// With answers set for "/file.php" and "/file.php?get_file", the request "/file.php?get_file" gets
// the second and "/file.php?x=1" the first.
ScriptedAnswer RecordingServer::AnswerFor(const std::string& target, const std::string& path) const {
    const std::lock_guard lock(mutex_);
    if (const auto exact = answers_.find(target); exact != answers_.end()) {
        return exact->second;
    }
    const auto found = answers_.find(path);
    return found != answers_.end() ? found->second : defaultAnswer_;
}

bool RecordingServer::Pause(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    // wait_for returns the value of the predicate, hence the negation. Recorded requests signal
    // the same condition variable, but such a wake-up only checks the flag again and does not
    // shorten the pause.
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

std::vector<RecordedRequest> RecordingServer::Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t RecordingServer::RequestCount() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

// Counts the requests held now, so after ClearRequests the count starts from zero again. Returns
// true at once when enough are already there.
bool RecordingServer::WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
}

// Only the list is emptied; generatedBytesSent_ goes on counting.
void RecordingServer::ClearRequests() {
    const std::lock_guard lock(mutex_);
    requests_.clear();
}

std::uint64_t RecordingServer::GeneratedBytesSent() const {
    const std::lock_guard lock(mutex_);
    return generatedBytesSent_;
}

// ---------------------------------------------------------------- RawHttpServer

// The listener's state. The sockets live on the worker thread; the counters
// and the recorded requests are shared with the test thread under the mutex.
class RawHttpWorker {
public:
    RawHttpWorker(std::string response, std::chrono::milliseconds byteInterval)
        : response_(std::move(response)), byteInterval_(byteInterval) {
        IgnoreSigPipe();
        // Slots with context_ as their context run on the thread it belongs to, so from here on
        // socket work is passed to the worker through it.
        context_.moveToThread(&thread_);
        thread_.start();
        bool listening = false;
        // The blocking call keeps the reference to the local `listening` valid and makes port_
        // visible here before the constructor goes on. The thread must already run, or the call
        // would never return.
        QMetaObject::invokeMethod(
            &context_,
            [this, &listening] {
                // Created inside the call, because a Qt socket object may be used only on the
                // thread it belongs to, and a child must share its parent's thread.
                server_ = new QTcpServer(&context_);
                listening = server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
                QObject::connect(server_, &QTcpServer::newConnection, &context_, [this] { Accept(); });
            },
            Qt::BlockingQueuedConnection);
        if (!listening) {
            // The destructor does not run for a constructor that throws, and destroying a QThread
            // that still runs is fatal in Qt.
            Stop();
            throw std::runtime_error("the raw test server cannot listen on 127.0.0.1");
        }
    }

    ~RawHttpWorker() { Stop(); }
    RawHttpWorker(const RawHttpWorker&) = delete;
    RawHttpWorker& operator=(const RawHttpWorker&) = delete;

    // Needs no lock: port_ is written once, before the constructor returns.
    int Port() const { return port_; }

    std::size_t ConnectionCount() const {
        const std::lock_guard lock(mutex_);
        return connections_;
    }

    std::vector<std::string> Requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
    }

    // Also true while no connection has been accepted yet, so a test that wants to see a
    // connection close first waits for its request.
    bool WaitForAllClosed(std::chrono::milliseconds bound) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return open_ == 0; });
    }

private:
    // 1048576 bytes. A connection whose buffer grows past this before its request is complete is
    // aborted, and nothing is recorded for it.
    static constexpr qsizetype kMaxRequestBytes = qsizetype{1} << 20;

    // Must be called from outside the worker thread, since a blocking call to one's own thread
    // deadlocks. Once the thread has ended, a further call does nothing.
    void Stop() {
        if (thread_.isRunning()) {
            QMetaObject::invokeMethod(
                &context_,
                [this] {
                    // A copy of the list, as deleting a child takes it out of its parent's own
                    // list. Every child is disconnected before the first is deleted, for deleting
                    // a socket can emit disconnected.
                    const auto children = context_.children();
                    for (QObject* child : children) {
                        child->disconnect(); // no handler runs on objects being torn down
                    }
                    qDeleteAll(children);
                },
                Qt::BlockingQueuedConnection);
            thread_.quit();
            thread_.wait();
        }
    }

    void Accept() {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // As a direct child of context_ the socket is among those Stop disconnects and
            // deletes.
            socket->setParent(&context_);
            {
                const std::lock_guard lock(mutex_);
                ++connections_;
                ++open_;
            }
            changed_.notify_all();
            // Held by the readyRead handler alone after this round, so the bytes are freed
            // together with the socket's connections.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                // Taken before the new bytes are added; afterwards the piece that completes the
                // request would look like a later one and never be answered.
                const bool wasComplete = RequestLength(*buffer) > 0;
                buffer->append(socket->readAll());
                if (wasComplete) {
                    return; // one request per connection; later bytes are ignored
                }
                if (buffer->size() > kMaxRequestBytes) {
                    socket->abort();
                    return;
                }
                const qsizetype length = RequestLength(*buffer);
                if (length > 0) {
                    // Bytes beyond the first request that came in the same piece are left out of
                    // the record.
                    Record(buffer->left(length).toStdString());
                    Answer(socket);
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                // Deleted later and not here, since the socket is still emitting this signal.
                socket->deleteLater();
                {
                    const std::lock_guard lock(mutex_);
                    --open_;
                }
                changed_.notify_all();
            });
        }
    }

    // The length of the complete request at the start of the buffer (headers
    // and a body of Content-Length bytes), 0 while it is incomplete.
    static qsizetype RequestLength(const QByteArray& buffer) {
        // Example: "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" has its blank line at 34,
        // so the total is 34 + 4 + 5 = 43. With 40 bytes received the result is 0, and the next
        // readyRead tries again.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return 0;
        }
        qsizetype bodyLength = 0;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                // A value that is no number counts as 0, a negative one is raised to 0, and of
                // repeated headers the last one holds. A chunked body has no such header, so its
                // request ends at the blank line.
                bodyLength = std::max<qsizetype>(0, line.mid(colon + 1).trimmed().toLongLong());
            }
        }
        const qsizetype total = headerEnd + 4 + bodyLength;
        return buffer.size() >= total ? total : 0;
    }

    void Record(std::string request) {
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        changed_.notify_all();
    }

    void Answer(QTcpSocket* socket) {
        if (response_.empty()) {
            return; // silent: the connection stays open until the client leaves
        }
        if (byteInterval_.count() <= 0) {
            socket->write(response_.data(), static_cast<qint64>(response_.size()));
            // Qt sends what is still buffered before it closes, so the whole response goes out
            // first.
            socket->disconnectFromHost();
            return;
        }
        // As a child of the socket the timer dies with it; no byte is written to a connection that
        // is gone.
        auto* timer = new QTimer(socket);
        // Shared because the connection below stores a copy of writeOne while this method calls
        // its own; both must advance the same position.
        auto next = std::make_shared<std::size_t>(0);
        const auto writeOne = [this, socket, timer, next] {
            socket->write(response_.data() + *next, 1);
            if (++*next >= response_.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        };
        QObject::connect(timer, &QTimer::timeout, socket, writeOne);
        // The first byte goes at once: 3 bytes at 50 ms leave at about 0, 50 and 100 ms. A
        // one-byte response is finished here, so the timer is not started.
        writeOne();
        if (*next < response_.size()) {
            timer->start(byteInterval_);
        }
    }

    const std::string response_;
    const std::chrono::milliseconds byteInterval_;
    QThread thread_;
    QObject context_;
    // Owned by context_ and deleted in Stop, on the worker thread.
    QTcpServer* server_ = nullptr;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t connections_ = 0;
    std::size_t open_ = 0;
    std::vector<std::string> requests_;
};

RawHttpServer::RawHttpServer(std::string response, std::chrono::milliseconds byteInterval)
    : worker_(std::make_unique<RawHttpWorker>(std::move(response), byteInterval)) {}

// Defined here, where RawHttpWorker is complete, as unique_ptr needs for deleting it.
RawHttpServer::~RawHttpServer() = default;

int RawHttpServer::Port() const {
    return worker_->Port();
}

std::string RawHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(worker_->Port());
}

std::size_t RawHttpServer::ConnectionCount() const {
    return worker_->ConnectionCount();
}

std::vector<std::string> RawHttpServer::Requests() const {
    return worker_->Requests();
}

bool RawHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
    return worker_->WaitForRequests(count, bound);
}

bool RawHttpServer::WaitForAllClosed(std::chrono::milliseconds bound) const {
    return worker_->WaitForAllClosed(bound);
}

// ---------------------------------------------------------------- helpers

int UnusedLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free loopback port");
    }
    return probe.serverPort();
}

int RefusingLoopbackPort() {
    // Bound, never listening: a connection to it is refused, and the port
    // stays this program's until it ends. A port only probed and let go could
    // be taken meanwhile by a server of another test running beside this one,
    // which would leave the connection unanswered where a refusal was wanted.
    static auto* const held = new std::vector<QTcpSocket*>; // as long as the program: never freed
    auto* socket = new QTcpSocket;
    // Port 0 lets the system choose. DontShareAddress keeps other sockets from binding the same
    // port while this one holds it.
    if (!socket->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress)) {
        delete socket;
        throw std::runtime_error("no free loopback port");
    }
    held->push_back(socket);
    return socket->localPort();
}

std::string TrustedUrl(std::string baseUrl) {
#ifdef _WIN32
    // Only the first occurrence is replaced, and a URL on another address passes through
    // unchanged.
    const std::string ip = "127.0.0.1";
    if (const auto at = baseUrl.find(ip); at != std::string::npos) {
        baseUrl.replace(at, ip.size(), "localhost");
    }
#endif
    return baseUrl;
}

} // namespace testsupport
