#pragma once

// The local live-results receiver: an HTTP server that takes the station's
// documents like the live-results service does, keeps them, shows them on a
// live page, and serves the files of an update so that a self-update can be
// rehearsed.
//
//   POST /<user ID>/<endpoint>, POST /<endpoint>   the station's documents
//        (a user ID is 1 to 20 digits; without one the station posts
//        directly under "/" when its user ID is empty)
//        200 "OK"; 400 malformed (the reason in the body); 401 wrong password;
//        404 unknown endpoint; 413 body over the limit; 415 not JSON
//   GET  /, /live/<user ID>        the live page (of the user who published
//                                  last, or of the named one)
//   GET  /static/live.css, /static/live.js
//   GET  /api/state[?user=<ID>]    the latest documents (LiveStore::State)
//   GET  /api/summary              counts and rejections (LiveStore::Summary)
//   GET  /file.php?get_version     <update folder>/version.txt
//   GET  /file.php?get_file        <update folder>/Update.zip
//   GET  /file.php?get_signature   <update folder>/Update.zip.minisig
//        404 when the file (or the update folder) is missing
//   POST /api/fault                only with Options::faultControl: rehearses
//        a poor service; the body "up", "503" (every document is answered
//        503 and not kept) or "slow <ms>" (every answer waits that long; a
//        document is kept as it arrives)
//
// One password serves every user ID: every document must carry it.

#include "receiver/store.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace receiver {

struct Options {
    std::string bindAddress = "127.0.0.1";
    int port = 0;                    // 0: any free port (see Receiver::Port)
    std::string password;            // must not be blank
    std::filesystem::path updateDir; // empty: no update files are served
    std::filesystem::path stateFile; // empty: nothing is kept on disk
    // Every accepted document appended as one JSON line {"at", "user",
    // "endpoint", "document"} (without its password), in the order accepted;
    // empty: none.
    std::filesystem::path arrivalsFile;
    bool faultControl = false;            // POST /api/fault rehearses a poor service
    std::size_t maxBodyBytes = 16u << 20; // larger documents get 413
    // Both set: HTTPS with this certificate and key (PEM files); both empty: HTTP.
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
    // One line for the operator per rejected document or failed save of the
    // state file; nothing when empty.
    std::function<void(const std::string&)> log;
};

class Receiver {
public:
    // Checks the options and reads the state file when it exists; throws
    // std::runtime_error when the password is blank or the state file cannot
    // be read as a state of the receiver (it is then left as it is).
    explicit Receiver(Options options);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Binds the address and serves on threads of its own; throws
    // std::runtime_error when the address cannot be bound.
    void Start();
    // Stops serving and waits for the server's threads; safe to call twice.
    void Stop();

    // The port listened on (the chosen one for port 0), 0 before Start.
    int Port() const { return port_; }
    // "http(s)://<address>:<port>/" for a browser or a station on this machine
    // (127.0.0.1 when bound to every address).
    std::string BaseUrl() const;

    Json Summary() const { return store_.Summary(); }
    Json State(const std::optional<std::string>& user) const { return store_.State(user); }

private:
    void HandlePost(const httplib::Request& request, httplib::Response& response);
    void HandleUpdateFile(const httplib::Request& request, httplib::Response& response);
    void Refuse(httplib::Response& response, Rejection rejection);
    void Log(const std::string& line) const;
    void SaveState();
    void HandleFault(const httplib::Request& request, httplib::Response& response);

    Options options_;
    LiveStore store_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    std::mutex saveMutex_; // one writer of the state file at a time
    std::uint64_t savedRevision_ = 0;

    std::mutex arrivalsMutex_; // accepting and its line in the arrivals file go together
    std::ofstream arrivals_;
    std::atomic<int> faultStatus_{0};  // 0: documents are judged; else every one gets this status
    std::atomic<int> faultDelayMs_{0}; // every answer to a document waits this long
};

} // namespace receiver
