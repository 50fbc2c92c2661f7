#pragma once

// Shared by the receiver's tests: a race as the station publishes it, and a
// headless browser that shows the live page.

#include "publish/request.h"
#include "receiver/server.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A small race as the station publishes it: every document made by the
// station's own builders, so that the receiver is shown exactly what the
// station sends.

using Json = nlohmann::ordered_json;

inline constexpr const char* kPassword = "heslo";
inline constexpr const char* kCodex = "1207";

// One station document and where it goes.
struct Publication {
    std::string endpoint;
    Json document;
};

// The text of one row as the timing database hands it over: a JSON array of
// strings without blanks.
std::string RowText(const std::vector<std::string>& values);

Json SyncDocument(const std::string& password = kPassword);
// Heat 1 and heat 2 start lists of the race.
Json StartListDocument(const std::string& password = kPassword);
// A change seen while every start list is empty: the envelope alone.
Json EmptyStartListDocument();
Json CourseDocument(const std::string& password = kPassword);
// Ten finish rows: one finisher, one template row, eight placeholder rows.
Json FinishDocument(const std::string& password = kPassword);
// Twenty rows: two categories of data rows, each filled up to ten with
// placeholder rows.
Json ResultDocument(const std::string& password = kPassword);
Json MessageDocument(const std::string& text, const std::string& password = kPassword);
Json OnlineDocument(const std::string& title1, const std::string& title2, int heat,
                    const std::string& password = kPassword);
Json DeleteDocument(const std::string& password = kPassword);

// The data rows of ResultDocument, and its names.
inline constexpr std::size_t kResultDataRows = 7;
inline constexpr const char* kCourseName = "Veselý Tomáš";
inline constexpr const char* kFinishName = "Horák Matěj";
inline constexpr const char* kStartListName = "Nováková Tereza";
// A name that would be markup if a page inserted it as HTML.
inline constexpr const char* kMarkupName = "<img src=x onerror=\"document.title='hacked'\">Kučera";

// Posts a document to the receiver as the station does.
publish::Outcome Post(const receiver::Receiver& server, const std::string& user, const std::string& endpoint,
                      const Json& document, const std::string& password = kPassword);

// A good document of every endpoint, in the order a race publishes them.
std::vector<Publication> WholeRace();

// ---------------------------------------------------------------------------

// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe:
// the browser reads commands on descriptor 3 and writes answers on 4, each a
// JSON text ended by a NUL byte). A test opens a page and evaluates
// JavaScript in it while it runs, so it can watch the page follow a
// publication. The browser gets a new profile folder and is closed, and if
// need be killed with every process it started, by the destructor.

class HeadlessBrowser {
public:
    // The Chromium program of this machine, if it has one.
    static std::optional<std::filesystem::path> Find();

    // Starts the browser with its profile in `profileDir` (an empty folder
    // the caller owns); Started() tells whether that worked.
    HeadlessBrowser(const std::filesystem::path& program, const std::filesystem::path& profileDir);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    bool Started() const { return pid_ > 0; }
    // Why the last step failed.
    const std::string& Error() const { return error_; }
    // The browser's own output, for a failure message.
    std::string Log() const;

    // Opens a page in a new tab and attaches to it.
    bool Open(const std::string& url);
    // The value of a JavaScript expression in the open page (by value; a
    // promise is awaited), or nothing when it could not be evaluated (see
    // Error()).
    std::optional<nlohmann::json> Evaluate(const std::string& expression);
    // Any other DevTools command for the open page; false when it failed.
    bool Command(const std::string& method, const nlohmann::json& params);

private:
    std::optional<nlohmann::json> Call(const std::string& method, const nlohmann::json& params,
                                       std::chrono::milliseconds bound);
    bool Send(const std::string& message);
    void Close();

    std::filesystem::path logFile_;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int pid_ = -1;
    int nextId_ = 1;
    std::string pending_;      // bytes read after the last complete message
    std::string attachedPage_; // the DevTools id of the open page's connection
    std::string error_;
};

} // namespace testsupport
