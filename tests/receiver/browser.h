#pragma once

// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe:
// the browser reads commands on descriptor 3 and writes answers on 4, each a
// JSON text ended by a NUL byte). A test opens a page and evaluates
// JavaScript in it while it runs, so it can watch the page follow a
// publication. The browser gets a new profile folder and is closed, and if
// need be killed with every process it started, by the destructor.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace receivertest {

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

} // namespace receivertest
