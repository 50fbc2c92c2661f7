/*
 * Builds a small race as JSON documents and drives a headless Chromium that can show it. Row texts
 * pass through wire builders, whose empty result becomes an exception, and the parsed documents go
 * to the receiver through Post. The browser half starts a process with two pipes; Open stores the
 * session of the new tab, and Call adds it to later page commands and matches answers by id. Bytes
 * read but not yet used stay in pending_ between calls. On Windows the browser methods are stubs
 * that report no browser.
 */
#include "receiver_helpers.h"

#include "publish/course.h"
#include "publish/request.h"
#include "publish/writer.h"
#include "testmain.h"
#include "text/fields.h"
#include "wire_form.h"

#include <stdexcept>

#ifndef _WIN32
#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawn passes it on so that the browser
// inherits the test's environment.
extern char** environ;
#endif

// The request layer's global set-up is not thread-safe: it runs once, before
// the receiver's threads and the tests' posts use the layer.
ORVANA_TEST_SETUP(publish::GlobalInit)

namespace testsupport {

namespace {

const std::string kN(text::kPlaceholder);

std::vector<std::string> Placeholders(std::size_t count) {
    return std::vector<std::string>(count, kN);
}

// The envelope object of an array document.
Json Envelope(const std::string& password) {
    // Json is the ordered variant, so "pass" is written before "Codex", as listed here.
    return Json{{"pass", password}, {"Codex", kCodex}};
}

// Rows given as texts, as one JSON array.
Json Parsed(const std::vector<std::string>& rows) {
    // Starting from an explicit array makes an empty list of rows come out as [] and not as null.
    Json array = Json::array();
    for (const std::string& row : rows) {
        array.push_back(Json::parse(row));
    }
    return array;
}

// Turns a builder's empty result into an exception, so a bad fixture stops the test where it is
// built and not later as a puzzling answer from the receiver.
template <typename T> T Required(std::optional<T> value) {
    if (!value) {
        throw std::logic_error("the race document could not be built");
    }
    return std::move(*value);
}

} // namespace

std::string RowText(const std::vector<std::string>& values) {
    return Json(values).dump();
}

// The three arguments select another overload of the same name, so this is no recursion.
Json SyncDocument(const std::string& password) {
    return Required(testsupport::SyncDocument(password, kCodex, "SYNC;5"));
}

// The array holds the envelope, then one object per heat, keyed by the heat number. The first cell
// counts from 1 within its heat while the second stays with the competitor: kFinishName is 3/12 in
// heat 1 and 1/12 in heat 2. The live page test expects these three and two rows.
Json StartListDocument(const std::string& password) {
    const std::vector<std::string> heat1 = {
        RowText({"1", "1", kStartListName, "Žákyně", "CZE/SK Špindl", "CZE", "SK Špindl"}),
        RowText({"2", "2", "Dvořáková Anna", "Žákyně", kN, kN, kN}),
        RowText({"3", "12", kFinishName, "Žáci", "CZE", "CZE", kN}),
    };
    const std::vector<std::string> heat2 = {
        RowText({"1", "12", kFinishName, "Žáci", "CZE", "CZE", kN}),
        RowText({"2", "1", kStartListName, "Žákyně", "CZE/SK Špindl", "CZE", "SK Špindl"}),
    };
    return Json::array({Envelope(password), Json{{"1", Parsed(heat1)}}, Json{{"2", Parsed(heat2)}}});
}

Json EmptyStartListDocument() {
    return Json::array({Envelope(kPassword)});
}

// Only two grid rows are filled; the others stay as EmptyCourseGrid made them, and the page must
// leave them out. Cell 6 is a running time in thousandths: "3120" is shown as 3.12.
Json CourseDocument(const std::string& password) {
    publish::CourseGrid grid = publish::EmptyCourseGrid();
    grid[0][1] = "15";
    grid[0][2] = kCourseName;
    grid[0][3] = "Žáci";
    grid[0][6] = "3120";
    grid[0][10] = "TJ Jilemnice";
    grid[0][12] = "CZE";
    grid[1][1] = "5";
    grid[1][6] = "1480";
    return Json::parse(publish::WriteCourse(kCodex, grid).With(password));
}

// The finisher's row has eleven cells, the template and padding rows ten, so code reading these
// rows cannot count on one width.
Json FinishDocument(const std::string& password) {
    std::vector<std::string> rows = {
        RowText({"3", "12", kFinishName, "Žáci", "CZE", "43.90", "43.50", "1:27.40", "+0.89", "CZE", kN}),
        RowText({kN, "31", kN, kN, kN, kN, kN, kN, kN, kN}),
    };
    while (rows.size() < 10) {
        rows.push_back(RowText(Placeholders(10)));
    }
    return Json::parse(Required(testsupport::RowsWire(password, kCodex, rows)));
}

// The times agree with each other, so keep them so when editing: 43.12 + 44.00 gives 1:27.12,
// which is 0.61 behind the leader's 1:26.51. Places and gaps start afresh in the second category.
// The four and three data rows here make up kResultDataRows.
Json ResultDocument(const std::string& password) {
    std::vector<std::string> rows = {
        RowText({"1", "14", "Gruber Lukas", "Žáci", "AUT", "43.50", "43.01", "1:26.51", kN, "AUT", kN}),
        RowText({"2", "11", "Svoboda Jakub", "Žáci", "CZE", "43.12", "44.00", "1:27.12", "+0.61", "CZE", kN}),
        RowText({"3", "12", kFinishName, "Žáci", "CZE", "43.90", "43.50", "1:27.40", "+0.89", "CZE", kN}),
        RowText({"4", "13", kMarkupName, "Žáci", "CZE", "44.55", "44.20", "1:28.75", "+2.24", "CZE", kN}),
    };
    // Six padding rows must go in before the second category, so that it begins at row index 10;
    // seven more then fill it up to 20.
    while (rows.size() < 10) {
        rows.push_back(RowText(Placeholders(10)));
    }
    rows.push_back(
        RowText({"1", "1", kStartListName, "Žákyně", "CZE", "45.23", "46.00", "1:31.23", kN, "CZE", kN}));
    rows.push_back(
        RowText({"2", "2", "Dvořáková Anna", "Žákyně", kN, "46.10", "45.88", "1:31.98", "+0.75", kN, kN}));
    rows.push_back(RowText({kN, "4", "Procházková Eliška", "Žákyně", kN, "45.55", "DNF", "DNF", kN, kN, kN}));
    while (rows.size() < 20) {
        rows.push_back(RowText(Placeholders(10)));
    }
    return Json::parse(Required(testsupport::RowsWire(password, kCodex, rows)));
}

// The text comes first here but last in the overload called; all are strings, so the compiler
// would not notice a swap.
Json MessageDocument(const std::string& text, const std::string& password) {
    return testsupport::MessageDocument(password, kCodex, text);
}

// The titles are sent twice, joined as "Zimní pohár<br>Obří slalom" and as separate values.
Json OnlineDocument(const std::string& title1, const std::string& title2, int heat,
                    const std::string& password) {
    return Required(testsupport::OnlineObject("12", password, std::to_string(heat), title1 + "<br>" + title2,
                                              kCodex, title1, title2));
}

Json DeleteDocument(const std::string& password) {
    return testsupport::DeleteObject(password);
}

// This password is a separate argument from the one already built into the document; a test can
// make the two differ.
publish::Outcome Post(const receiver::Receiver& server, const std::string& user, const std::string& endpoint,
                      const Json& document, const std::string& password) {
    return testsupport::PostDocument(server.BaseUrl(), user, password, endpoint, document,
                                     publish::TransportOptions{});
}

// "delete" stands last because it empties the page that the documents before it have filled.
std::vector<Publication> WholeRace() {
    return {{"online", OnlineDocument("Zimní pohár", "Obří slalom", 2)},
            {"sync", SyncDocument()},
            {"startlist", StartListDocument()},
            {"course", CourseDocument()},
            {"finish", FinishDocument()},
            {"result", ResultDocument()},
            {"Message", MessageDocument("Vyhlášení ve 14:30")},
            {"delete", DeleteDocument()}};
}

} // namespace testsupport

// ---------------------------------------------------------------------------
// The headless browser.

#ifndef _WIN32

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor above the ones the browser is given (3 and 4), closed on exec.
int HighDescriptor(int fd) {
    // Takes the lowest free descriptor from 10 up. Were answers[1] itself 3, the child's first
    // dup2 would overwrite it before it was copied to 4. Close-on-exec keeps the test's own pipe
    // ends out of the browser. The old descriptor is closed even when the copy fails and -1 is
    // returned.
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

} // namespace

// The fixed path wins over a Chromium found through PATH.
std::optional<std::filesystem::path> HeadlessBrowser::Find() {
    if (std::filesystem::exists("/usr/bin/chromium")) {
        return std::filesystem::path("/usr/bin/chromium");
    }
    const QString found = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (!found.isEmpty()) {
        return std::filesystem::path(found.toStdString());
    }
    return std::nullopt;
}

// On failure error_ is set and pid_ stays -1, which makes Started() false and Call refuse each
// command.
HeadlessBrowser::HeadlessBrowser(const std::filesystem::path& program,
                                 const std::filesystem::path& profileDir)
    : logFile_(profileDir / "browser.log") {
    // A browser that dies must not take the test with it when a command is written.
    std::signal(SIGPIPE, SIG_IGN);
    int commands[2] = {-1, -1};
    int answers[2] = {-1, -1};
    if (pipe(commands) != 0 || pipe(answers) != 0) {
        error_ = "no pipes for the browser";
        return;
    }
    for (int* fd : {&commands[0], &commands[1], &answers[0], &answers[1]}) {
        *fd = HighDescriptor(*fd);
    }
    const std::string profile = "--user-data-dir=" + (profileDir / "profile").string();
    std::vector<std::string> arguments = {program.string(),
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--disable-dev-shm-usage",
                                          "--remote-debugging-pipe",
                                          profile,
                                          "about:blank"};
    // These pointers lead into the strings of `arguments`, which must not be changed or destroyed
    // before posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order added. The copies on 3 and 4 lose the
    // close-on-exec flag, so they survive into the browser.
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = logFile_.string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of 1: both streams then share one file position and do not overwrite
    // each other in the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that every process of the browser can be ended together.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 gives the group the child's own process ID, which is what lets Close() signal it as
    // -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // Returns the error number itself and does not search PATH. POSIX also lets a failed exec show
    // up as a child that exits with 127; then Started() is true and the first command fails.
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The test must drop the child's ends: with answers[1] still open here, read would never
    // report the end of the pipe after the browser died.
    close(commands[0]);
    close(answers[1]);
    // Stored before the result is checked, so that Close() releases them even when no browser was
    // started.
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];
    if (spawned != 0) {
        error_ = "cannot start " + program.string();
        return;
    }
    pid_ = pid;
}

HeadlessBrowser::~HeadlessBrowser() {
    Close();
}

// Can be called while the browser runs, giving the output so far; a log that cannot be opened
// gives an empty text.
std::string HeadlessBrowser::Log() const {
    std::ifstream in(logFile_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With "flatten" the tab's messages travel over the same pipe, marked by a session id. The
// attached page changes only when both steps succeed. Neither step waits for the page to load, so
// callers must poll for its content.
bool HeadlessBrowser::Open(const std::string& url) {
    const auto target = Call("Target.createTarget", {{"url", url}}, std::chrono::seconds(30));
    if (!target || !target->contains("targetId")) {
        return false;
    }
    const auto attached =
        Call("Target.attachToTarget", {{"targetId", target->at("targetId")}, {"flatten", true}},
             std::chrono::seconds(30));
    if (!attached || !attached->contains("sessionId")) {
        return false;
    }
    attachedPage_ = attached->at("sessionId").get<std::string>();
    return true;
}

std::optional<nlohmann::json> HeadlessBrowser::Evaluate(const std::string& expression) {
    const auto answer = Call("Runtime.evaluate",
                             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                             std::chrono::seconds(10));
    if (!answer) {
        return std::nullopt;
    }
    // A script that throws is still a successful command for DevTools, so Call() does not report
    // it.
    if (answer->contains("exceptionDetails")) {
        error_ = "the expression failed: " + answer->at("exceptionDetails").dump();
        return std::nullopt;
    }
    // An expression giving undefined has no "value" and becomes JSON null, which differs from the
    // empty optional of a failure.
    return answer->at("result").value("value", nlohmann::json());
}

bool HeadlessBrowser::Command(const std::string& method, const nlohmann::json& params) {
    return Call(method, params, std::chrono::seconds(10)).has_value();
}

// One write may take only part of the bytes, so the loop goes on from `written`. The NUL can only
// be the end mark, because dump() escapes control characters inside strings.
bool HeadlessBrowser::Send(const std::string& message) {
    std::string bytes = message;
    bytes.push_back('\0');
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(toBrowser_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // With SIGPIPE ignored, a dead browser shows up here as a failed write.
        if (n <= 0) {
            error_ = "the browser stopped reading commands";
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends one command and reads until the answer with its id arrives, the time is up or the pipe
// ends. Messages passed over on the way are dropped, so events cannot be picked up later.
std::optional<nlohmann::json> HeadlessBrowser::Call(const std::string& method, const nlohmann::json& params,
                                                    std::chrono::milliseconds bound) {
    if (pid_ <= 0) {
        error_ = "the browser is not running";
        return std::nullopt;
    }
    const int id = nextId_++;
    nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
    // "Target." commands go to the browser itself, others to the attached page. rfind from
    // position 0 is a prefix test: it gives 0 for "Target.createTarget" and npos for
    // "Runtime.evaluate".
    if (!attachedPage_.empty() && method.rfind("Target.", 0) != 0) {
        command["sessionId"] = attachedPage_;
    }
    if (!Send(command.dump())) {
        return std::nullopt;
    }
    // Fixed once, so a steady stream of events cannot prolong the wait.
    const auto deadline = Clock::now() + bound;
    while (true) {
        // Used up before polling, because poll knows nothing of bytes already read. A read may end
        // inside a message: the part after the last NUL waits in pending_ for the next chunk.
        for (std::size_t end = pending_.find('\0'); end != std::string::npos; end = pending_.find('\0')) {
            const std::string text = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            const auto message = nlohmann::json::parse(text, nullptr, false);
            // Ids start at 1, so an event, which has no id and counts as 0, never matches. If
            // command 5 timed out, its late answer is skipped while 6 is awaited.
            if (message.is_discarded() || message.value("id", 0) != id) {
                continue; // an event, or the answer to an earlier command
            }
            if (message.contains("error")) {
                error_ = method + " failed: " + message.at("error").dump();
                return std::nullopt;
            }
            return message.value("result", nlohmann::json::object());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            error_ = method + " got no answer within " + std::to_string(bound.count()) + " ms";
            return std::nullopt;
        }
        pollfd watch{fromBrowser_, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout goes round once more, and the deadline check above then writes the error.
        if (ready <= 0) {
            continue;
        }
        char chunk[65536];
        const ssize_t n = read(fromBrowser_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = "the browser closed its pipe";
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

void HeadlessBrowser::Close() {
    if (pid_ > 0) {
        // Without a session id the next command reaches the browser and not the tab.
        attachedPage_.clear();
        // The result is ignored: the browser may close its pipe before answering, and the steps
        // below end it either way.
        Call("Browser.close", nlohmann::json::object(), std::chrono::seconds(5));
        // Wait for the browser to end without reaping it, so that its process
        // ID (the ID of its group) cannot be taken by another process before
        // whatever is left of the group has been ended.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            // Zeroed because WNOHANG also returns 0 while the child still runs; si_pid then stays
            // 0 and the loop goes on.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == pid_) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The negative ID signals the whole group, also after an orderly end, when helper
        // processes may be left. Only then is the browser reaped.
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Outside the pid_ check, since the pipes can be open although the start failed.
    for (int* fd : {&toBrowser_, &fromBrowser_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

} // namespace testsupport

#else

namespace testsupport {

// Finding no browser makes the live page tests skip before they construct one.
std::optional<std::filesystem::path> HeadlessBrowser::Find() {
    return std::nullopt; // the browser test drives Chromium over POSIX pipes
}
// pid_ keeps its initial -1, so Started() is false.
HeadlessBrowser::HeadlessBrowser(const std::filesystem::path&, const std::filesystem::path&) {}
HeadlessBrowser::~HeadlessBrowser() = default;
std::string HeadlessBrowser::Log() const {
    return {};
}
bool HeadlessBrowser::Open(const std::string&) {
    return false;
}
std::optional<nlohmann::json> HeadlessBrowser::Evaluate(const std::string&) {
    return std::nullopt;
}
bool HeadlessBrowser::Command(const std::string&, const nlohmann::json&) {
    return false;
}

} // namespace testsupport

#endif
