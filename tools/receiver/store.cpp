/*
 * Keeps what the receiver knows in memory: the latest document of each kind per user, the counters
 * and the recent rejections. Accept, Reject and CountUpdateRequest change it, Summary and State
 * turn it into JSON for the page, and Save and Restore carry it to and from the state file. These
 * methods take mutex_, so they may be called from several threads. Documents must arrive with
 * their shape checked, because the views read members directly. Each change raises revision_, by
 * which the caller tells a newer snapshot from an older one.
 */
#include "receiver/store.h"

#include "race/resultcolumns.h"

#include <limits>
#include <stdexcept>

namespace receiver {

namespace {

// Save writes this and Parse insists on it, as on the version below; changing either makes
// existing state files unreadable.
constexpr std::string_view kFormat = "orvana live receiver state";
constexpr int kFormatVersion = 1;
// Collects rejections whose endpoint is unknown. It shares a map with the real endpoint names, so
// no endpoint may be called this.
constexpr std::string_view kOtherEndpoint = "other";
constexpr UpdateFile kUpdateFiles[] = {UpdateFile::Version, UpdateFile::Archive, UpdateFile::Signature};

// The rejections as the summary shows them and the state file keeps them.
Json RejectionsJson(const std::deque<Rejection>& list) {
    Json rejections = Json::array();
    for (const Rejection& rejection : list) {
        rejections.push_back(Json{{"at", rejection.atMs},
                                  {"endpoint", rejection.endpoint},
                                  {"user", rejection.user},
                                  {"status", rejection.status},
                                  {"reason", rejection.reason}});
    }
    return rejections;
}

// Counts only rows of the full result length. With three rows of which one is shorter, the result
// is 2, while lastResultRows says 3.
std::uint64_t DataRows(const Json& rows) {
    std::uint64_t count = 0;
    for (const Json& row : rows) {
        count += row.size() == race::kResultRowLength ? 1 : 0;
    }
    return count;
}

// The page's view of one kept document.
Json View(Endpoint endpoint, const Json& document, std::int64_t atMs) {
    Json view = Json::object();
    view["at"] = atMs;
    switch (endpoint) {
    case Endpoint::Online:
        view["id"] = document.at("id");
        view["heat"] = document.at("heat");
        view["title"] = document.at("title");
        view["codex"] = document.at("Codex");
        view["title1"] = document.at("title1");
        view["title2"] = document.at("title2");
        break;
    case Endpoint::Sync:
        // Element 0 of an array document is the envelope, so the content starts at 1.
        view["fields"] = document.at(1);
        break;
    case Endpoint::StartList: {
        Json heats = Json::array();
        for (std::size_t i = 1; i < document.size(); ++i) {
            // The heat is the name of the element's first member and the rows are its value: {"3":
            // [...]} becomes {"heat": "3", "rows": [...]}, with the heat as a string.
            const auto member = document[i].begin();
            heats.push_back(Json{{"heat", member.key()}, {"rows", member.value()}});
        }
        view["heats"] = std::move(heats);
        break;
    }
    case Endpoint::Course:
    case Endpoint::Finish:
    case Endpoint::Result:
        view["rows"] = document.at(1);
        break;
    case Endpoint::Message:
        view["text"] = document.at(1).at("Message");
        break;
    // Not reached through State: Accept does not keep a delete document and Parse refuses one. The
    // case keeps the switch complete.
    case Endpoint::Delete:
        break;
    }
    return view;
}

// An object document may lack "Codex" and then gives an empty text; in an array document the
// envelope has to have it.
std::string CodexOf(Endpoint endpoint, const Json& document) {
    return IsObjectDocument(endpoint) ? document.value("Codex", std::string())
                                      : document.front().at("Codex").get<std::string>();
}

// Accepts the empty text, because documents posted without a user ID are kept under an empty key.
bool IsUserId(const std::string& user) {
    if (user.size() > 20) {
        return false;
    }
    for (const char c : user) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------- reading a saved state

[[noreturn]] void Bad(const std::string& what) {
    throw std::runtime_error("not a state of the live receiver: " + what);
}

// Returns a reference into the given object, which must outlive it. The kind is checked first so
// that a wrong value is not reported as a missing member.
const Json& Field(const Json& object, std::string_view name) {
    if (!object.is_object()) {
        Bad("an object was expected where \"" + std::string(name) + "\" should be");
    }
    const auto it = object.find(std::string(name));
    if (it == object.end()) {
        Bad("the member \"" + std::string(name) + "\" is missing");
    }
    return *it;
}

std::uint64_t Count(const Json& value, std::string_view what) {
    // The parser stores an integer without a minus sign as unsigned, so this refuses -1 and 1.0
    // alike.
    if (!value.is_number_unsigned()) {
        Bad(std::string(what) + " is not a count");
    }
    return value.get<std::uint64_t>();
}

std::int64_t Millis(const Json& value, std::string_view what) {
    // Negative times are allowed, but an unsigned value above the signed maximum would wrap on
    // conversion: 9223372036854775807 passes and 9223372036854775808 does not.
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() &&
         value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        Bad(std::string(what) + " is not a time");
    }
    return value.get<std::int64_t>();
}

std::string Text(const Json& value, std::string_view what) {
    if (!value.is_string()) {
        Bad(std::string(what) + " is not a string");
    }
    return value.get<std::string>();
}

// Needed before items(), which also walks arrays and would hand out their indexes as names. It
// returns the reference it was given, so a loop over it does not run on a temporary.
const Json& ObjectOf(const Json& value, std::string_view what) {
    if (!value.is_object()) {
        Bad(std::string(what) + " is not an object");
    }
    return value;
}

} // namespace

// These names serve as query parameters of /file.php and as keys in the summary and the state
// file, so renaming one affects all three.
std::string_view UpdateQueryName(UpdateFile file) {
    switch (file) {
    case UpdateFile::Version:
        return "get_version";
    case UpdateFile::Archive:
        return "get_file";
    case UpdateFile::Signature:
        return "get_signature";
    }
    return {};
}

// Expects a document that has passed CheckShape and lost its password. It replaces the user's
// previous document of the same kind; the counters go on.
void LiveStore::Accept(const std::string& user, Endpoint endpoint, Json document, std::int64_t atMs) {
    const std::lock_guard lock(mutex_);
    ++revision_;
    ++content_.accepted[endpoint];
    UserData& data = content_.users[user];
    // Taken from one counter for the whole store, so two users do not get the same number. From 7
    // on, posts by A, B and A give 7, 8 and 9, leaving A at 9 and B at 8.
    data.version = content_.nextVersion++;
    data.changedMs = atMs;
    content_.lastUser = user;
    if (endpoint == Endpoint::Delete) {
        // The user stays, with a new version and no documents: the page can see the change, and
        // lastUser still names an existing user, which Parse demands.
        data.latest.clear();
        data.codex.clear();
        return;
    }
    data.codex = CodexOf(endpoint, document);
    if (endpoint == Endpoint::Result) {
        // All rows count here, whatever their length. Both figures describe the last result of any
        // user and survive a delete.
        content_.lastResultRows = document.at(1).size();
        content_.lastResultCompetitors = DataRows(document.at(1));
    }
    Kept kept{std::move(document), atMs, std::nullopt};
    // Remembers the heat that was online when this document came. A result that arrives during
    // heat 2 keeps 2 even after an online document announces heat 3. Without an online document
    // the heat stays unset.
    if (const auto online = data.latest.find(Endpoint::Online); online != data.latest.end()) {
        kept.heat = online->second.document.at("heat").get<std::int64_t>();
    }
    data.latest[endpoint] = std::move(kept);
}

void LiveStore::Reject(Rejection rejection) {
    const std::lock_guard lock(mutex_);
    ++revision_;
    ++content_.rejected;
    // Unknown names share one key, so arbitrary request paths cannot make the map grow. This has
    // to happen before the rejection is moved into the list.
    const auto known = EndpointFromName(rejection.endpoint);
    ++content_.rejectedByEndpoint[known ? rejection.endpoint : std::string(kOtherEndpoint)];
    content_.rejections.push_back(std::move(rejection));
    // Drops the oldest entries first; the counters above still include them.
    while (content_.rejections.size() > kRejectionsKept) {
        content_.rejections.pop_front();
    }
}

void LiveStore::CountUpdateRequest(UpdateFile file) {
    const std::lock_guard lock(mutex_);
    ++revision_;
    ++content_.updateRequests[file];
}

Json LiveStore::Summary() const {
    const std::lock_guard lock(mutex_);
    Json documents = Json::object();
    Json rejectedBy = Json::object();
    std::uint64_t accepted = 0;
    for (const Endpoint endpoint : kAllEndpoints) {
        const std::string name(EndpointName(endpoint));
        const auto count = content_.accepted.find(endpoint);
        // Every endpoint is listed, with 0 when nothing came, so a reader of the summary need not
        // handle missing names. The total below is the sum of these, delete documents included.
        documents[name] = count == content_.accepted.end() ? 0 : count->second;
        accepted += documents[name].get<std::uint64_t>();
        const auto rejected = content_.rejectedByEndpoint.find(name);
        rejectedBy[name] = rejected == content_.rejectedByEndpoint.end() ? 0 : rejected->second;
    }
    const auto other = content_.rejectedByEndpoint.find(std::string(kOtherEndpoint));
    rejectedBy[std::string(kOtherEndpoint)] = other == content_.rejectedByEndpoint.end() ? 0 : other->second;

    Json rejections = RejectionsJson(content_.rejections);
    Json users = Json::array();
    for (const auto& [user, data] : content_.users) {
        users.push_back(user);
    }
    Json updates = Json::object();
    for (const UpdateFile file : kUpdateFiles) {
        const auto count = content_.updateRequests.find(file);
        updates[std::string(UpdateQueryName(file))] =
            count == content_.updateRequests.end() ? 0 : count->second;
    }
    Json summary = Json::object();
    summary["documents"] = std::move(documents);
    summary["accepted"] = accepted;
    summary["rejected"] = content_.rejected;
    summary["rejectedByEndpoint"] = std::move(rejectedBy);
    summary["rejections"] = std::move(rejections);
    summary["lastResultRows"] = content_.lastResultRows;
    summary["lastResultCompetitors"] = content_.lastResultCompetitors;
    summary["users"] = std::move(users);
    summary["updateRequests"] = std::move(updates);
    return summary;
}

// Without a user it shows the one who published last. If there is none, "user" is null; an unknown
// user is echoed back. In both cases the version is 0 and the views are null.
Json LiveStore::State(const std::optional<std::string>& user) const {
    const std::lock_guard lock(mutex_);
    const std::optional<std::string> who = user ? user : content_.lastUser;
    Json state = Json::object();
    state["user"] = who ? Json(*who) : Json(nullptr);
    const UserData* data = nullptr;
    if (who) {
        const auto it = content_.users.find(*who);
        data = it == content_.users.end() ? nullptr : &it->second;
    }
    state["version"] = data != nullptr ? data->version : 0;
    state["changed"] = data != nullptr ? data->changedMs : 0;
    state["codex"] = data != nullptr ? data->codex : std::string();
    const std::pair<std::string_view, Endpoint> kinds[] = {
        {"online", Endpoint::Online},  {"sync", Endpoint::Sync},     {"startlists", Endpoint::StartList},
        {"course", Endpoint::Course},  {"finish", Endpoint::Finish}, {"result", Endpoint::Result},
        {"message", Endpoint::Message}};
    for (const auto& [name, endpoint] : kinds) {
        // Stays null for a kind that was not received, so the seven names are present in every
        // answer.
        Json view(nullptr);
        if (data != nullptr) {
            if (const auto kept = data->latest.find(endpoint); kept != data->latest.end()) {
                view = View(endpoint, kept->second.document, kept->second.atMs);
                // Only these three take the heat remembered by Accept. An online view has the heat
                // of its own document, and start lists name theirs.
                const bool ofAHeat = endpoint == Endpoint::Course || endpoint == Endpoint::Finish ||
                                     endpoint == Endpoint::Result;
                if (ofAHeat && kept->second.heat) {
                    view["heat"] = *kept->second.heat;
                }
            }
        }
        state[std::string(name)] = std::move(view);
    }
    return state;
}

// The revision and the content are read under the same lock, so the number belongs to exactly this
// content. SaveState depends on that to skip needless writes.
std::pair<std::uint64_t, Json> LiveStore::Save() const {
    const std::lock_guard lock(mutex_);
    Json saved = Json::object();
    saved["format"] = kFormat;
    saved["formatVersion"] = kFormatVersion;
    Json documents = Json::object();
    for (const auto& [endpoint, count] : content_.accepted) {
        documents[std::string(EndpointName(endpoint))] = count;
    }
    saved["documents"] = std::move(documents);
    saved["rejected"] = content_.rejected;
    Json rejectedBy = Json::object();
    for (const auto& [name, count] : content_.rejectedByEndpoint) {
        rejectedBy[name] = count;
    }
    saved["rejectedByEndpoint"] = std::move(rejectedBy);
    Json rejections = RejectionsJson(content_.rejections);
    saved["rejections"] = std::move(rejections);
    saved["lastResultRows"] = content_.lastResultRows;
    saved["lastResultCompetitors"] = content_.lastResultCompetitors;
    Json updates = Json::object();
    for (const auto& [file, count] : content_.updateRequests) {
        updates[std::string(UpdateQueryName(file))] = count;
    }
    saved["updateRequests"] = std::move(updates);
    saved["nextVersion"] = content_.nextVersion;
    saved["lastUser"] = content_.lastUser ? Json(*content_.lastUser) : Json(nullptr);
    Json users = Json::object();
    for (const auto& [user, data] : content_.users) {
        Json latest = Json::object();
        for (const auto& [endpoint, kept] : data.latest) {
            Json entry = {{"at", kept.atMs}, {"document", kept.document}};
            // Left out when unknown; Parse reads a missing "heat" as unset.
            if (kept.heat) {
                entry["heat"] = *kept.heat;
            }
            latest[std::string(EndpointName(endpoint))] = std::move(entry);
        }
        users[user] = Json{{"version", data.version},
                           {"changed", data.changedMs},
                           {"codex", data.codex},
                           {"latest", std::move(latest)}};
    }
    saved["users"] = std::move(users);
    return {revision_, std::move(saved)};
}

// Builds a separate Content and throws on the first thing that does not fit, so the store itself
// is not touched by a bad file. Names are mapped back through the same functions that Save used to
// write them.
LiveStore::Content LiveStore::Parse(const Json& saved) {
    if (!saved.is_object() || saved.value("format", std::string()) != kFormat) {
        Bad("the \"format\" is not \"" + std::string(kFormat) + "\"");
    }
    if (Field(saved, "formatVersion") != kFormatVersion) {
        Bad("unknown \"formatVersion\"");
    }
    Content content;
    for (const auto& [name, count] : ObjectOf(Field(saved, "documents"), "\"documents\"").items()) {
        const auto endpoint = EndpointFromName(name);
        if (!endpoint) {
            Bad("unknown endpoint \"" + name + "\" in \"documents\"");
        }
        content.accepted[*endpoint] = Count(count, "a document count");
    }
    content.rejected = Count(Field(saved, "rejected"), "\"rejected\"");
    for (const auto& [name, count] :
         ObjectOf(Field(saved, "rejectedByEndpoint"), "\"rejectedByEndpoint\"").items()) {
        content.rejectedByEndpoint[name] = Count(count, "a rejection count");
    }
    const Json& rejections = Field(saved, "rejections");
    if (!rejections.is_array()) {
        Bad("\"rejections\" is not an array");
    }
    for (const Json& entry : rejections) {
        const Json& status = Field(entry, "status");
        // The upper limit is checked on the wide type, before the value is narrowed to int.
        if (!status.is_number_unsigned() || status.get<std::uint64_t>() > 999) {
            Bad("a rejection's \"status\" is not an HTTP status");
        }
        content.rejections.push_back(Rejection{Text(Field(entry, "endpoint"), "a rejection's \"endpoint\""),
                                               Text(Field(entry, "user"), "a rejection's \"user\""),
                                               status.get<int>(),
                                               Text(Field(entry, "reason"), "a rejection's \"reason\""),
                                               Millis(Field(entry, "at"), "a rejection's \"at\"")});
    }
    // A file may list more rejections than are kept now; the oldest, at the front, go.
    while (content.rejections.size() > kRejectionsKept) {
        content.rejections.pop_front();
    }
    content.lastResultRows = Count(Field(saved, "lastResultRows"), "\"lastResultRows\"");
    content.lastResultCompetitors = Count(Field(saved, "lastResultCompetitors"), "\"lastResultCompetitors\"");
    for (const auto& [name, count] : ObjectOf(Field(saved, "updateRequests"), "\"updateRequests\"").items()) {
        bool known = false;
        // Searches for the file whose query name matches, the inverse of UpdateQueryName; a name
        // that matches none is refused.
        for (const UpdateFile file : kUpdateFiles) {
            if (UpdateQueryName(file) == name) {
                content.updateRequests[file] = Count(count, "an update request count");
                known = true;
            }
        }
        if (!known) {
            Bad("unknown update file \"" + name + "\"");
        }
    }
    content.nextVersion = Count(Field(saved, "nextVersion"), "\"nextVersion\"");
    const Json& lastUser = Field(saved, "lastUser");
    if (!lastUser.is_null()) {
        content.lastUser = Text(lastUser, "\"lastUser\"");
    }
    for (const auto& [user, entry] : ObjectOf(Field(saved, "users"), "\"users\"").items()) {
        if (!IsUserId(user)) {
            Bad("\"" + user + "\" is not a user ID");
        }
        UserData data;
        data.version = Count(Field(entry, "version"), "a user's \"version\"");
        data.changedMs = Millis(Field(entry, "changed"), "a user's \"changed\"");
        data.codex = Text(Field(entry, "codex"), "a user's \"codex\"");
        for (const auto& [name, kept] : ObjectOf(Field(entry, "latest"), "a user's \"latest\"").items()) {
            const auto endpoint = EndpointFromName(name);
            // "delete" is a valid endpoint name, and its count is accepted above, but such a
            // document is not stored.
            if (!endpoint || *endpoint == Endpoint::Delete) {
                Bad("\"" + name + "\" is not a kind of document that is kept");
            }
            const Json& document = Field(kept, "document");
            // State will read this document without further checks, so it has to meet the same
            // rules as a posted one. It can, because saving left "pass" in place as an empty
            // string.
            if (const auto reason = CheckShape(*endpoint, document)) {
                Bad("the kept \"" + name + "\" document of user \"" + user + "\": " + *reason);
            }
            // Empties the password again, in case the file was edited by hand and holds one.
            Kept restored{WithoutPassword(*endpoint, document), Millis(Field(kept, "at"), "\"at\""),
                          std::nullopt};
            // The Field call for "document" has already made sure that kept is an object.
            if (const auto heat = kept.find("heat"); heat != kept.end()) {
                if (!heat->is_number_integer()) {
                    Bad("the heat of the kept \"" + name + "\" document is not a number");
                }
                restored.heat = heat->get<std::int64_t>();
            }
            data.latest[*endpoint] = std::move(restored);
        }
        // Keeps new versions above the restored ones. If the file says nextVersion 5 but a user
        // has version 9, counting goes on at 10; otherwise a later document could repeat a version
        // the page has already seen.
        if (data.version >= content.nextVersion) {
            content.nextVersion = data.version + 1;
        }
        content.users[user] = std::move(data);
    }
    // Checked after all users are read. Accept sets lastUser and creates the user together, so a
    // name without an entry does not come from Save.
    if (content.lastUser && content.users.find(*content.lastUser) == content.users.end()) {
        Bad("\"lastUser\" names no user");
    }
    return content;
}

void LiveStore::Restore(const Json& saved) {
    // Parsed before the lock is taken: an exception leaves the old content in place, and other
    // threads do not wait for the checks.
    Content content = Parse(saved);
    const std::lock_guard lock(mutex_);
    content_ = std::move(content);
    ++revision_;
}

} // namespace receiver
