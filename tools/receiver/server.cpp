/*
 * Runs the HTTP side of the receiver: it judges posted documents, hands good ones to the store,
 * records refused ones, and serves the live page, its JSON and the update files. A post passes
 * route, content type, parsing, password and shape in that order, and the first failure ends in
 * Refuse. Start binds on the caller's thread and then serves from thread_, so handlers run on
 * worker threads and share store_, the fault settings and the two files on disk. arrivalsMutex_
 * orders the accepting, saveMutex_ the saving, and the fault settings are atomics.
 */
#include "receiver/server.h"

#include "receiver/assets.h"
#include "receiver/text.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <httplib.h>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace receiver {

namespace {

namespace fs = std::filesystem;

// A rehearsed delay sleeps on its worker, so sixteen delayed posts at once leave no thread for the
// live page.
constexpr std::size_t kServerThreads = 16;
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// Wall-clock milliseconds since the Unix epoch, so that times read back from the state file still
// make sense after a restart.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Spaces and control characters count as blank, and so does an empty text. The cast matters where
// char is signed: a byte of 0x80 or more, as in any non-ASCII letter, would otherwise be negative
// and pass for blank.
bool IsBlank(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > ' ') {
            return false;
        }
    }
    return true;
}

// Stricter than the function of the same name in the store, which lets the empty ID through: here
// an ID is a path segment or query value that was really given.
bool IsUserId(std::string_view text) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "/<endpoint>" or "/<user ID>/<endpoint>".
struct PostRoute {
    // Empty when the path has no user segment.
    std::string user;
    std::string endpoint;
};
// "/42/online" gives user "42" and endpoint "online"; "/online" gives an empty user. "//online",
// "/42/" and "/1/2/online" give nothing. A lone "/42" is split as an endpoint named "42", so it is
// the caller's EndpointFromName that turns it away.
std::optional<PostRoute> SplitPostPath(std::string_view path) {
    if (path.size() < 2 || path.front() != '/') {
        return std::nullopt;
    }
    path.remove_prefix(1);
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) {
        return PostRoute{{}, std::string(path)};
    }
    const std::string_view user = path.substr(0, slash);
    const std::string_view endpoint = path.substr(slash + 1);
    if (!IsUserId(user) || endpoint.empty() || endpoint.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return PostRoute{std::string(user), std::string(endpoint)};
}

// The media type of a Content-Type header is application/json (parameters
// such as a charset do not matter).
bool IsJsonContentType(std::string_view value) {
    // "Application/JSON ; charset=utf-8" is cut at the semicolon, trimmed to 16 characters and
    // then matched without regard to ASCII case. Without a semicolon find gives npos and the whole
    // value is kept.
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    constexpr std::string_view kJson = "application/json";
    if (value.size() != kJson.size()) {
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kJson[i]) {
            return false;
        }
    }
    return true;
}

// Compares in a time that does not depend on where the texts differ.
bool SamePassword(std::string_view given, std::string_view expected) {
    const std::size_t length = std::max(given.size(), expected.size());
    // The lengths need a bit of their own: the shorter text is padded with zeros below, so "ab"
    // and "ab" followed by a NUL byte would otherwise compare equal.
    unsigned int difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        const auto b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0u;
        difference |= a ^ b;
    }
    return difference == 0;
}

// The indent of -1 keeps the value on a single line, which the arrivals file relies on for its one
// line per document. Bytes that are not UTF-8 become replacement characters; the default handler
// would throw instead.
std::string Dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void SendJson(httplib::Response& response, const Json& value) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(Dump(value), "application/json; charset=utf-8");
}

void SendAsset(httplib::Response& response, std::string_view name) {
    const auto asset = FindAsset(name);
    if (!asset) {
        response.status = 404;
        return;
    }
    // A browser may store the asset but must ask again before using it, whereas the JSON answers
    // are not to be stored at all.
    response.set_header("Cache-Control", "no-cache");
    response.set_content(std::string(asset->body), std::string(asset->contentType));
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    // Inserting an empty file sets the fail bit of content, not of in, so an empty file comes back
    // as an empty string and not as a failure.
    content << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(content).str();
}

// Writes the file whole or not at all: a temporary file beside it, then a
// rename over it.
void WriteAtomically(const fs::path& path, const std::string& content) {
    // The temporary name is fixed, so two writers of the same path would spoil each other's file;
    // SaveState calls this under saveMutex_. Being in the same folder keeps the rename within one
    // file system.
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        // Checked after the flush, because a full disk may show only when the buffer is written
        // out. The enclosing block then closes the file before the rename, which Windows needs.
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw std::runtime_error("cannot replace " + path.string());
    }
}

} // namespace

// Prepares everything that can fail before a port is opened: the password, the arrivals file
// (opened for appending, so earlier lines stay) and the saved state. An empty path switches the
// file in question off.
Receiver::Receiver(Options options) : options_(std::move(options)) {
    if (IsBlank(options_.password)) {
        throw std::runtime_error("a password is required: the station sends nothing with a blank one");
    }
    if (!options_.arrivalsFile.empty()) {
        arrivals_.open(options_.arrivalsFile, std::ios::binary | std::ios::app);
        if (!arrivals_) {
            throw std::runtime_error("cannot write the arrivals file " + options_.arrivalsFile.string());
        }
    }
    if (!options_.stateFile.empty()) {
        std::error_code error;
        if (fs::exists(options_.stateFile, error)) {
            const auto content = ReadWholeFile(options_.stateFile);
            if (!content) {
                throw std::runtime_error("cannot read the state file " + options_.stateFile.string());
            }
            try {
                store_.Restore(Json::parse(*content));
            } catch (const std::exception& failure) {
                throw std::runtime_error("the state file " + options_.stateFile.string() +
                                         " cannot be used: " + failure.what());
            }
        }
    }
}

Receiver::~Receiver() {
    // The handlers hold this and use the mutexes and arrivals_, which are destroyed before
    // server_; serving therefore has to end before any member goes.
    Stop();
}

void Receiver::Start() {
    if (server_) {
        return;
    }
#ifndef _WIN32
    // A client that hangs up mid-answer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Stays local until the address is bound. A throw on the way leaves server_ empty, so Start
    // can be called again.
    std::unique_ptr<httplib::Server> server;
    if (options_.tlsCertificate.empty() && options_.tlsKey.empty()) {
        server = std::make_unique<httplib::Server>();
    } else {
        auto tls = std::make_unique<httplib::SSLServer>(options_.tlsCertificate.string().c_str(),
                                                        options_.tlsKey.string().c_str());
        // Also catches a certificate given without a key or the reverse, since one non-empty path
        // is enough to choose TLS.
        if (!tls->is_valid()) {
            throw std::runtime_error("cannot use the certificate " + options_.tlsCertificate.string() +
                                     " with the key " + options_.tlsKey.string());
        }
        server = std::move(tls);
    }
    // The server takes ownership of the returned pool and deletes it.
    server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server->set_payload_max_length(options_.maxBodyBytes);

    // Handlers are tried in the order they are registered, so this one must come before the
    // catch-all below. Without fault control the path reaches HandlePost, where "api" is not a
    // user ID, and gets an ordinary 404.
    if (options_.faultControl) {
        server->Post("/api/fault", [this](const httplib::Request& request, httplib::Response& response) {
            HandleFault(request, response);
        });
    }
    server->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        HandlePost(request, response);
    });
    server->Get(
        "/", [](const httplib::Request&, httplib::Response& response) { SendAsset(response, "index.html"); });
    server->Get("/live(/[0-9]{0,20})?", [](const httplib::Request&, httplib::Response& response) {
        SendAsset(response, "index.html");
    });
    server->Get("/static/(live\\.css|live\\.js|columns\\.js)",
                [](const httplib::Request& request, httplib::Response& response) {
                    // The route's pattern lists the permitted names, so the captured group is one
                    // of those three.
                    SendAsset(response, request.matches[1].str());
                });
    server->Get("/api/summary", [this](const httplib::Request&, httplib::Response& response) {
        SendJson(response, store_.Summary());
    });
    server->Get("/api/state", [this](const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> user;
        if (request.has_param("user")) {
            user = request.get_param_value("user");
            // An empty value is meaningful: "?user=" asks for the documents posted without a user
            // ID, while leaving the parameter out asks for the user who published last.
            if (!user->empty() && !IsUserId(*user)) {
                response.status = 400;
                response.set_content("not a user ID", std::string(kPlainText));
                return;
            }
        }
        SendJson(response, store_.State(user));
    });
    server->Get("/file.php", [this](const httplib::Request& request, httplib::Response& response) {
        HandleUpdateFile(request, response);
    });
    server->set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Answers the server made on its own, before any handler ran.
        if (request.method == "POST" && response.status == 413) {
            Rejection rejection;
            rejection.endpoint = SafeText(request.path, 100);
            // Splits the path as HandlePost does, so an oversized post to "/42/online" is counted
            // under "online" and not under "other".
            if (const auto route = SplitPostPath(request.path)) {
                rejection.user = route->user;
                rejection.endpoint = SafeText(route->endpoint, 100);
            }
            rejection.status = 413;
            rejection.reason = "the body is larger than " + std::to_string(options_.maxBodyBytes) + " bytes";
            Refuse(response, std::move(rejection));
        }
    });
    server->set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        // The page runs only its own files and shows outside data as text.
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header(
            "Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
            "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    });

    int port = options_.port;
    // A failed bind of either kind ends as port 0, which the single check below turns into the
    // exception.
    if (port == 0) {
        port = server->bind_to_any_port(options_.bindAddress);
        if (port < 0) {
            port = 0;
        }
    } else if (!server->bind_to_port(options_.bindAddress, port)) {
        port = 0;
    }
    if (port == 0) {
        throw std::runtime_error("cannot listen on " + options_.bindAddress + " port " +
                                 std::to_string(options_.port));
    }
    port_ = port;
    server_ = std::move(server);
    // Started last: the lambda reads server_, which must be set by then, and bind failures have
    // already been thrown to the caller.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void Receiver::Stop() {
    if (!server_) {
        return;
    }
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Only after the join, because the serving thread works through server_. The empty pointer
    // makes a second Stop do nothing and lets Start build a new server.
    server_.reset();
}

std::string Receiver::BaseUrl() const {
    std::string host = options_.bindAddress;
    if (host == "0.0.0.0" || host.empty()) {
        host = "127.0.0.1";
    } else if (host == "::") {
        host = "::1";
    }
    if (host.find(':') != std::string::npos) {
        host = '[' + host + ']';
    }
    const bool tls = !options_.tlsCertificate.empty() || !options_.tlsKey.empty();
    return (tls ? "https://" : "http://") + host + ':' + std::to_string(port_) + '/';
}

// Each accepted mode sets both fault values, so a new mode replaces the old one: "503" ends a
// delay, "slow 200" ends the 503 answers and "up" ends both. A delayMs of -1 marks a body that was
// not understood, and then the current fault stays.
void Receiver::HandleFault(const httplib::Request& request, httplib::Response& response) {
    const std::string& mode = request.body;
    int status = 0;
    int delayMs = 0;
    if (mode == "503") {
        status = 503;
    } else if (mode.rfind("slow ", 0) == 0) {
        try {
            // "slow 700000" is cut to 600000 and "slow -5" to 0. Text without a number, or a
            // number too large for int, makes stoi throw.
            delayMs = std::clamp(std::stoi(mode.substr(5)), 0, 600000);
        } catch (const std::exception&) {
            delayMs = -1;
        }
    } else if (mode != "up") {
        delayMs = -1;
    }
    if (delayMs < 0) {
        response.status = 400;
        response.set_content("the fault is \"up\", \"503\" or \"slow <ms>\"", std::string(kPlainText));
        return;
    }
    faultStatus_ = status;
    faultDelayMs_ = delayMs;
    Log("rehearsed fault: " + mode);
    response.status = 200;
    response.set_content("OK", std::string(kPlainText));
}

void Receiver::HandlePost(const httplib::Request& request, httplib::Response& response) {
    if (const int delayMs = faultDelayMs_; delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    // Returns before any judging, so a rehearsed fault is neither logged nor counted as a
    // rejection.
    if (const int status = faultStatus_; status != 0) {
        response.status = status;
        response.set_content("rehearsed fault", std::string(kPlainText));
        return;
    }
    Rejection rejection;
    // Stands in until the route is known. A path is not an endpoint name, so the store counts such
    // a rejection under "other".
    rejection.endpoint = SafeText(request.path, 100);
    const auto route = SplitPostPath(request.path);
    const auto endpoint = route ? EndpointFromName(route->endpoint) : std::nullopt;
    if (!endpoint) {
        rejection.status = 404;
        rejection.reason = "no such endpoint: POST " + SafeText(request.path, 100);
        Refuse(response, std::move(rejection));
        return;
    }
    rejection.endpoint = route->endpoint;
    rejection.user = route->user;

    if (!IsJsonContentType(request.get_header_value("Content-Type"))) {
        rejection.status = 415;
        rejection.reason = "the Content-Type must be application/json, not \"" +
                           SafeText(request.get_header_value("Content-Type"), 60) + '"';
        Refuse(response, std::move(rejection));
        return;
    }
    Json document;
    if (auto reason = ParseBody(request.body, document)) {
        // No status is set here, nor for a missing password or a bad shape; these keep the default
        // of Rejection.
        rejection.reason = std::move(*reason);
        Refuse(response, std::move(rejection));
        return;
    }
    const PasswordLookup password = PasswordOf(*endpoint, document);
    if (!password.password) {
        rejection.reason = password.reason;
        Refuse(response, std::move(rejection));
        return;
    }
    // Comes before the shape check, so a document with the wrong password gets 401 even when its
    // rows are malformed too.
    if (!SamePassword(*password.password, options_.password)) {
        rejection.status = 401;
        rejection.reason = "wrong password";
        Refuse(response, std::move(rejection));
        return;
    }
    // The store reads members of an accepted document without checking them again, so nothing may
    // reach Accept without passing this.
    if (auto reason = CheckShape(*endpoint, document)) {
        rejection.reason = std::move(*reason);
        Refuse(response, std::move(rejection));
        return;
    }
    {
        // Held over both the line and Accept, so that the file lists documents in the order in
        // which the store took them. The time is read under the lock as well.
        const std::lock_guard lock(arrivalsMutex_);
        const std::int64_t now = NowMs();
        // From here on only the copy with the emptied password exists; it goes to the file and to
        // the store.
        Json kept = WithoutPassword(*endpoint, std::move(document));
        if (arrivals_.is_open()) {
            const Json line = {
                {"at", now}, {"user", route->user}, {"endpoint", route->endpoint}, {"document", kept}};
            arrivals_ << Dump(line) << '\n';
            arrivals_.flush();
        }
        store_.Accept(route->user, *endpoint, std::move(kept), now);
    }
    response.status = 200;
    response.set_content("OK", std::string(kPlainText));
    SaveState();
}

void Receiver::HandleUpdateFile(const httplib::Request& request, httplib::Response& response) {
    static constexpr std::pair<UpdateFile, std::string_view> kFiles[] = {
        {UpdateFile::Version, "version.txt"},
        {UpdateFile::Archive, "Update.zip"},
        {UpdateFile::Signature, "Update.zip.minisig"}};
    // The answer is 404 unless a later step replaces it, so the early returns below need not set
    // anything.
    response.status = 404;
    response.set_content("not found", std::string(kPlainText));
    // Exactly one parameter is expected; "?get_version&x=1" is not found and not counted.
    if (request.params.size() != 1) {
        return;
    }
    for (const auto& [file, name] : kFiles) {
        if (!request.has_param(std::string(UpdateQueryName(file)))) {
            continue;
        }
        // Counted before looking for the file, so the summary shows that a station asked even when
        // no update folder is set.
        store_.CountUpdateRequest(file);
        SaveState();
        if (options_.updateDir.empty()) {
            return;
        }
        const fs::path path = options_.updateDir / std::string(name);
        std::error_code error;
        if (!fs::is_regular_file(path, error)) {
            return;
        }
        const auto content = ReadWholeFile(path);
        if (!content) {
            response.status = 500;
            response.set_content("cannot read " + std::string(name), std::string(kPlainText));
            return;
        }
        response.status = 200;
        response.set_content(*content,
                             file == UpdateFile::Archive ? "application/zip" : std::string(kPlainText));
        return;
    }
}

void Receiver::Refuse(httplib::Response& response, Rejection rejection) {
    rejection.atMs = NowMs();
    response.status = rejection.status;
    response.set_content(rejection.reason, std::string(kPlainText));
    Log("rejected " + std::to_string(rejection.status) + " " +
        (rejection.user.empty() ? std::string() : rejection.user + '/') + rejection.endpoint + ": " +
        rejection.reason);
    // Last use of the rejection, as it is moved away; the answer and the log line are made from it
    // before.
    store_.Reject(std::move(rejection));
    SaveState();
}

// Runs on the thread of whichever handler calls it, so the callback must cope with calls from
// several threads.
void Receiver::Log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    }
}

void Receiver::SaveState() {
    if (options_.stateFile.empty()) {
        return;
    }
    const std::lock_guard lock(saveMutex_);
    // The snapshot is taken under saveMutex_, so an older one cannot overwrite a newer one. If two
    // posts make revisions 5 and 6 and the first writer already saves 6, the second finds 6 <= 6
    // and has nothing to do.
    auto [revision, saved] = store_.Save();
    if (revision <= savedRevision_) {
        return; // a later state is on disk already
    }
    try {
        WriteAtomically(options_.stateFile, saved.dump(1, '\t', false, Json::error_handler_t::replace));
        // Set only after a successful write, so after a failure the next call tries again. The
        // failure is logged and not passed on, as the document itself was accepted.
        savedRevision_ = revision;
    } catch (const std::exception& failure) {
        Log(std::string("the state file was not saved: ") + failure.what());
    }
}

} // namespace receiver
