#pragma once

// What the receiver keeps: the latest accepted document of each kind per
// user, the counts of accepted documents per endpoint, the rejections and
// the requests for update files. Safe to use from the server's threads.
//
// Documents are kept without their password (see WithoutPassword): nothing
// the receiver shows or writes to disk holds it.

#include "receiver/checks.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace receiver {

// A request that was turned away.
struct Rejection {
    std::string endpoint; // the endpoint's name, or the path for an unknown one
    std::string user;     // the user ID of the path ("" for none)
    int status = 400;
    std::string reason;
    std::int64_t atMs = 0; // milliseconds since the Unix epoch
};

// The update files the receiver serves, by the query that asks for them.
enum class UpdateFile { Version, Archive, Signature };
std::string_view UpdateQueryName(UpdateFile file); // "get_version", "get_file", "get_signature"

class LiveStore {
public:
    // The rejections the summary lists, the latest ones.
    static constexpr std::size_t kRejectionsKept = 50;

    // Keeps an accepted document, already checked and without its password.
    // "delete" clears everything the user published; every other kind
    // replaces the user's previous document of that kind.
    void Accept(const std::string& user, Endpoint endpoint, Json document, std::int64_t atMs);
    void Reject(Rejection rejection);
    void CountUpdateRequest(UpdateFile file);

    // {"documents": {<endpoint>: <accepted>, ...all eight}, "accepted": n,
    //  "rejected": n, "rejectedByEndpoint": {<endpoint>: n, ..., "other": n},
    //  "rejections": [{"at", "endpoint", "user", "status", "reason"}, ...]
    //  (the latest kRejectionsKept, oldest first), "lastResultRows": n,
    //  "lastResultCompetitors": n, "users": [<user ID>, ...],
    //  "updateRequests": {"get_version": n, "get_file": n, "get_signature": n}}
    Json Summary() const;

    // The latest documents of one user for the live page; without a user, of
    // the user who published last. {"user": <ID or null>, "version": n
    // (changes with every document of the user), "changed": <ms>,
    // "codex": <codex of the latest envelope>, "online": {"at", "id", "heat",
    // "title", "codex", "title1", "title2"}, "sync": {"at", "fields"},
    // "startlists": {"at", "heats": [{"heat", "rows"}]}, "course": {"at",
    // "rows"}, "finish": {"at", "rows"}, "result": {"at", "rows"} (the last
    // three with "heat": the heat of the online state they came in, when known),
    // "message": {"at", "text"}}; a kind never published (or cleared) is null.
    Json State(const std::optional<std::string>& user) const;

    // Everything the store holds, for the state file, with a revision that
    // grows with every change.
    std::pair<std::uint64_t, Json> Save() const;
    // Replaces the store's content by a saved one; throws std::runtime_error
    // (and changes nothing) when it is not a state written by Save.
    void Restore(const Json& saved);

private:
    struct Kept {
        Json document;
        std::int64_t atMs = 0;
        // The heat of the user's online state when it was accepted: the page
        // tells the latest finishers of a former heat from those of this one.
        std::optional<std::int64_t> heat;
    };
    struct UserData {
        std::uint64_t version = 0;
        std::int64_t changedMs = 0;
        std::string codex; // of the user's latest document
        std::map<Endpoint, Kept> latest;
    };
    struct Content {
        std::map<std::string, UserData> users;
        std::optional<std::string> lastUser;
        std::map<Endpoint, std::uint64_t> accepted;
        std::map<std::string, std::uint64_t> rejectedByEndpoint;
        std::uint64_t rejected = 0;
        std::deque<Rejection> rejections;
        std::uint64_t lastResultRows = 0;
        std::uint64_t lastResultCompetitors = 0;
        std::map<UpdateFile, std::uint64_t> updateRequests;
        std::uint64_t nextVersion = 1;
    };

    static Content Parse(const Json& saved);

    mutable std::mutex mutex_;
    Content content_;
    std::uint64_t revision_ = 0;
};

} // namespace receiver
