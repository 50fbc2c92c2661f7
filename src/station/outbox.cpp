/*
 * Keeps the waiting letters in one deque whose order is the sending order, each known to the
 * caller by its serial. Put files a letter, Next picks one without changing anything, and the
 * caller then reports by serial what became of it. A report on a letter replaced meanwhile finds
 * no match, so its successor is left alone. Parse and Absorb pass letters through Put again, so
 * the same replacement rules hold for them.
 */
#include "station/outbox.h"

#include "text/utf8.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace station {

namespace {

using publish::Endpoint;

constexpr std::string_view kFormat = "orvana-outbox";
// Version 2 names each letter's target; version 1 did not.
constexpr int kVersion = 2;
// A stored head must end with exactly these characters, spaces included, because the password's
// value follows directly; Parse refuses any other spelling.
constexpr std::string_view kPassMember = "\"pass\" : \"";

// The steady-clock time madeAt is left out because it means nothing in another run;
// AgeFromWallClock works it out again from madeMs.
nlohmann::ordered_json LetterJson(const Letter& letter) {
    return {{"endpoint", publish::EndpointName(letter.endpoint)},
            {"made", letter.madeMs},
            {"url", letter.target.url},
            {"user", letter.target.user},
            {"head", letter.document.head},
            {"tail", letter.document.tail}};
}

} // namespace

void Outbox::Put(Letter letter) {
    // The count goes up before the letter is stamped, so the online letter belongs to the state it
    // opens. With a course letter in epoch 0, an online letter gets 1, and the next course letter,
    // also 1, joins the line without replacing the first.
    if (letter.endpoint == Endpoint::Online) {
        ++epoch_;
    }
    letter.epoch = epoch_;
    letter.serial = nextSerial_++;
    if (letter.endpoint == Endpoint::Delete) {
        letters_.clear();
        letters_.push_back(std::move(letter));
        return;
    }
    // The target counts too: letters of one endpoint for two accounts wait side by side.
    const auto waiting = std::find_if(letters_.begin(), letters_.end(), [&letter](const Letter& w) {
        return w.endpoint == letter.endpoint && w.epoch == letter.epoch && w.target == letter.target;
    });
    if (waiting == letters_.end()) {
        letters_.push_back(std::move(letter));
    } else if (!waiting->tried) {
        // It has not had its turn yet: the newer one takes it, so that a kind
        // of document made often never pushes the others back.
        *waiting = std::move(letter);
    } else {
        // Its turn is used (in flight, or refused since): the others that wait go first.
        letters_.erase(waiting);
        letters_.push_back(std::move(letter));
    }
}

bool Outbox::DropStaleCourse(std::int64_t now, std::int64_t maxAgeMs) {
    return std::erase_if(letters_, [now, maxAgeMs](const Letter& letter) {
               // An age of exactly maxAgeMs still passes. With a limit of 60000, a letter made at
               // 10000 stays at 70000 and goes at 70001.
               return letter.endpoint == Endpoint::Course && now - letter.madeAt > maxAgeMs;
           }) > 0;
}

const Letter* Outbox::Next(std::int64_t now) const {
    for (auto it = letters_.begin(); it != letters_.end(); ++it) {
        const Letter& letter = *it;
        // An earlier letter of the endpoint blocks this one even while its own retry is pending.
        // Take two result letters, the first with notBefore 5000, the second with 0: at 3000
        // neither may go, at 5000 the first does.
        const bool olderMayGo = std::any_of(letters_.begin(), it, [&letter](const Letter& older) {
            return older.endpoint == letter.endpoint && !older.held;
        });
        const bool ready = !letter.held && letter.notBefore <= now && !olderMayGo;
        if (ready) {
            return &letter;
        }
        // Reached only when the delete itself may not go yet. A held one also stops the search, so
        // everything behind it waits until it is released or replaced.
        if (letter.endpoint == Endpoint::Delete) {
            return nullptr;
        }
    }
    return nullptr;
}

std::int64_t Outbox::NextRetry() const {
    std::int64_t earliest = 0;
    for (const Letter& letter : letters_) {
        // Zero stands for "no retry set" in notBefore and "none found yet" in earliest. Values 0,
        // 7000 and 4000 give 4000. The result may already lie in the past, since a due time is not
        // cleared.
        if (!letter.held && letter.notBefore > 0 && (earliest == 0 || letter.notBefore < earliest)) {
            earliest = letter.notBefore;
        }
    }
    return earliest;
}

// The letter stays in the line while in flight, and Next does not look at tried, so Next can
// return it again before its outcome is reported.
void Outbox::Sending(std::uint64_t serial) {
    for (Letter& letter : letters_) {
        if (letter.serial == serial) {
            letter.tried = true;
        }
    }
}

void Outbox::NotDelivered(std::uint64_t serial) {
    for (Letter& letter : letters_) {
        if (letter.serial == serial) {
            letter.tried = false;
        }
    }
}

bool Outbox::Accept(std::uint64_t serial, Endpoint endpoint) {
    const bool found =
        std::erase_if(letters_, [serial](const Letter& letter) { return letter.serial == serial; }) > 0;
    // Runs even when the accepted letter was replaced. If serial 5 was in flight and 8 took its
    // place, Accept(5) drops a 3 of the same endpoint, keeps the newer 8 and returns false.
    std::erase_if(letters_, [serial, endpoint](const Letter& letter) {
        return letter.endpoint == endpoint && letter.serial < serial;
    });
    return found;
}

void Outbox::Defer(std::uint64_t serial, std::int64_t retryAt) {
    for (Letter& letter : letters_) {
        if (letter.serial == serial) {
            letter.notBefore = retryAt;
            ++letter.failures;
        }
    }
}

void Outbox::Hold(std::uint64_t serial) {
    for (Letter& letter : letters_) {
        if (letter.serial == serial) {
            letter.held = true;
        }
    }
}

// Only the hold is lifted; a retry time set by Defer still applies.
void Outbox::ReleaseHeld() {
    for (Letter& letter : letters_) {
        letter.held = false;
    }
}

// Held letters stay held, since a service that is back does not cure a refusal for good.
void Outbox::RetryNow() {
    for (Letter& letter : letters_) {
        letter.notBefore = 0;
        letter.failures = 0;
    }
}

void Outbox::Adopt(const Target& target) {
    for (Letter& letter : letters_) {
        // Clearing the flag makes the first target final: a later call with another one does not
        // move the letter.
        if (letter.untargeted) {
            letter.target = target;
            letter.untargeted = false;
        }
    }
}

std::vector<Letter> Outbox::TakeOtherTargets(const Target& target, std::uint64_t keep) {
    std::vector<Letter> taken;
    std::erase_if(letters_, [&](Letter& letter) {
        // Serials begin at 1, so the default keep of 0 spares no letter.
        if (letter.untargeted || letter.target == target || letter.serial == keep) {
            return false;
        }
        taken.push_back(std::move(letter));
        return true;
    });
    return taken;
}

Outbox::Absorbed Outbox::Absorb(Outbox older) {
    Outbox merged;
    Absorbed absorbed;
    for (Letter& letter : older.letters_) {
        merged.Put(std::move(letter));
        // Put has already moved nextSerial_ on, so the serial just given is one less. Two older
        // letters get 1 and 2; this outbox's first, whatever its number was, then becomes 3.
        absorbed.older.push_back(merged.nextSerial_ - 1);
    }
    for (Letter& letter : letters_) {
        const std::uint64_t was = letter.serial;
        merged.Put(std::move(letter));
        absorbed.renumbered.emplace_back(was, merged.nextSerial_ - 1);
    }
    // An older letter replaced by one of this outbox's is not there any more.
    std::erase_if(absorbed.older, [&merged](std::uint64_t serial) { return merged.Find(serial) == nullptr; });
    *this = std::move(merged);
    return absorbed;
}

void Outbox::AgeFromWallClock(std::int64_t wallNowMs, std::int64_t steadyNowMs, std::int64_t longestAgeMs) {
    for (Letter& letter : letters_) {
        const std::int64_t age = wallNowMs - letter.madeMs;
        // Made at wall time 10000 and read at 25000, a letter is 15000 old; at steady time 5000
        // its madeAt is -10000, and the negative value still yields the right age.
        letter.madeAt = steadyNowMs - (age < 0 || age > longestAgeMs ? 0 : age);
    }
}

// The pointer leads into the deque, so it must not be kept across a call that adds, replaces or
// removes letters.
const Letter* Outbox::Find(std::uint64_t serial) const {
    const auto found = std::find_if(letters_.begin(), letters_.end(),
                                    [serial](const Letter& letter) { return letter.serial == serial; });
    return found != letters_.end() ? &*found : nullptr;
}

std::string Outbox::Serialize() const {
    return Serialize(std::vector<Letter>(letters_.begin(), letters_.end()));
}

std::string Outbox::Serialize(const std::vector<Letter>& letters) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Letter& letter : letters) {
        list.push_back(LetterJson(letter));
    }
    const nlohmann::ordered_json file = {{"format", kFormat}, {"version", kVersion}, {"letters", list}};
    // The documents are valid UTF-8 (the wire writer repairs what is not);
    // should one not be, its bytes are replaced rather than the file lost.
    return file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

orvana::Result<Outbox> Outbox::Parse(std::string_view bytes) {
    using Failure = orvana::Result<Outbox>;
    nlohmann::json file;
    try {
        file = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception&) {
        return Failure::Failure(bytes.empty() ? "the file is empty" : "the file is not JSON");
    }
    if (!file.is_object() || !file.contains("format") || file["format"] != kFormat) {
        return Failure::Failure("the file is not an outbox of this station");
    }
    if (!file.contains("version") || (file["version"] != kVersion && file["version"] != 1)) {
        return Failure::Failure("the outbox is of another version");
    }
    const bool targeted = file["version"] == kVersion;
    const auto found = file.find("letters");
    if (found == file.end() || !found->is_array()) {
        return Failure::Failure("the outbox has no list of documents");
    }
    Outbox outbox;
    for (const auto& item : *found) {
        // Gives nullptr for a missing member, one that is not a string, or an item that is no
        // object, so one null check covers all three. The pointer lives as long as the parsed
        // file.
        const auto stringMember = [&item](const char* name) -> const std::string* {
            if (!item.is_object()) {
                return nullptr;
            }
            const auto member = item.find(name);
            return member != item.end() && member->is_string() ? member->get_ptr<const std::string*>()
                                                               : nullptr;
        };
        const std::string* name = stringMember("endpoint");
        const std::string* head = stringMember("head");
        const std::string* tail = stringMember("tail");
        const std::string* url = stringMember("url");
        const std::string* user = stringMember("user");
        const auto made = item.is_object() ? item.find("made") : item.end();
        const auto endpoint = name != nullptr ? publish::EndpointNamed(*name) : std::nullopt;
        // One bad letter fails the whole file. The test against item.end() must come before made
        // is dereferenced.
        if (!endpoint || head == nullptr || tail == nullptr || made == item.end() ||
            !made->is_number_integer() || !text::IsValidUtf8(*head) || !text::IsValidUtf8(*tail) ||
            !head->ends_with(kPassMember) ||
            (targeted &&
             (url == nullptr || user == nullptr || !text::IsValidUtf8(*url) || !text::IsValidUtf8(*user)))) {
            return Failure::Failure("a document in the outbox is damaged");
        }
        Letter letter;
        letter.endpoint = *endpoint;
        letter.document.head = *head;
        letter.document.tail = *tail;
        letter.madeMs = made->get<std::int64_t>();
        if (targeted) {
            letter.target = Target{*url, *user};
        } else {
            letter.untargeted = true;
        }
        // Serials and epochs are not in the file; Put assigns them afresh in list order, so an
        // online letter again separates what stands before and after it.
        outbox.Put(std::move(letter));
    }
    return Failure::Success(std::move(outbox));
}

} // namespace station
