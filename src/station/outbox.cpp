/*
 * Keeps a queue of letters in the order they were put and decides which may go next. Put stamps
 * each letter with a serial and the current epoch; Next picks one without removing it, and its
 * outcome comes back by serial through Accept, Defer or Hold. Retry times and the held mark only
 * steer that choice, so a refused letter keeps its place in line. Serialize writes the letters in
 * queue order, and Parse rebuilds the queue by putting them again.
 */
#include "station/outbox.h"

#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace station {

namespace {

constexpr std::string_view kFormat = "orvana-outbox";
constexpr int kVersion = 1;
// Parse wants each head to end exactly like this, spaces included, so that the password follows
// the opening quote directly.
constexpr std::string_view kPassMember = "\"pass\" : \"";

constexpr std::array<std::string_view, 8> kEndpoints = {"sync",   "startlist", "course", "finish",
                                                        "result", "Message",   "online", "delete"};

} // namespace

bool IsEndpoint(std::string_view name) {
    return std::find(kEndpoints.begin(), kEndpoints.end(), name) != kEndpoints.end();
}

void Outbox::Put(Letter letter) {
    // The epoch moves on before the letter is stamped, so an "online" letter belongs to the state
    // it begins. With "online" and "result" waiting in epoch 1, another "online" gets epoch 2, and
    // so does the next "result": all four wait.
    if (letter.endpoint == "online") {
        ++epoch_;
    }
    letter.epoch = epoch_;
    if (letter.endpoint == "delete") {
        letters_.clear();
    } else {
        std::erase_if(letters_, [&letter](const Letter& waiting) {
            return waiting.endpoint == letter.endpoint && waiting.epoch == letter.epoch;
        });
    }
    letter.serial = nextSerial_++;
    letters_.push_back(std::move(letter));
}

bool Outbox::DropStaleCourse(std::int64_t nowMs, std::int64_t maxAgeMs) {
    return std::erase_if(letters_, [nowMs, maxAgeMs](const Letter& letter) {
               // The limit itself still passes: with maxAgeMs 30000, a letter made at 1000 stays
               // at 31000 and goes at 31001.
               return letter.endpoint == "course" && nowMs - letter.madeMs > maxAgeMs;
           }) > 0;
}

const Letter* Outbox::Next(std::int64_t nowMs) const {
    for (auto it = letters_.begin(); it != letters_.end(); ++it) {
        const Letter& letter = *it;
        // Say "result" 3 waits until 5000, followed by "online" 4 and "result" 5 of the new epoch.
        // At 1000 letter 4 goes; once it is accepted, 5 still waits behind 3. Were 3 held, 5 could
        // go.
        const bool olderMayGo = std::any_of(letters_.begin(), it, [&letter](const Letter& older) {
            return older.endpoint == letter.endpoint && !older.held;
        });
        const bool ready = !letter.held && letter.notBeforeMs <= nowMs && !olderMayGo;
        if (ready) {
            return &letter;
        }
        // Reached only when the "delete" itself cannot go now, be it deferred or held; either way
        // it blocks the rest of the line.
        if (letter.endpoint == "delete") {
            return nullptr;
        }
    }
    return nullptr;
}

std::int64_t Outbox::NextRetryMs() const {
    std::int64_t earliest = 0;
    for (const Letter& letter : letters_) {
        // Zero means "no retry set" both in a letter and in the result, so it must not count as
        // the earliest time: 0, 7000 and 5000 give 5000. A time already past is returned as well.
        if (!letter.held && letter.notBeforeMs > 0 && (earliest == 0 || letter.notBeforeMs < earliest)) {
            earliest = letter.notBeforeMs;
        }
    }
    return earliest;
}

bool Outbox::Accept(std::uint64_t serial, std::string_view endpoint) {
    const bool found =
        std::erase_if(letters_, [serial](const Letter& letter) { return letter.serial == serial; }) > 0;
    // Runs even when the letter was replaced during its exchange. If "result" 3 gave way to 6,
    // accepting 3 returns false and drops older results, while 6 stays because its serial is
    // higher.
    std::erase_if(letters_, [serial, endpoint](const Letter& letter) {
        return letter.endpoint == endpoint && letter.serial < serial;
    });
    return found;
}

void Outbox::Defer(std::uint64_t serial, std::int64_t retryAtMs) {
    for (Letter& letter : letters_) {
        if (letter.serial == serial) {
            letter.notBeforeMs = retryAtMs;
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

void Outbox::ReleaseHeld() {
    for (Letter& letter : letters_) {
        // Only the mark is cleared; a retry time set by Defer still applies.
        letter.held = false;
    }
}

void Outbox::RetryNow() {
    for (Letter& letter : letters_) {
        // Held letters stay held: only ReleaseHeld lets them go.
        letter.notBeforeMs = 0;
        letter.failures = 0;
    }
}

std::string Outbox::Serialize() const {
    nlohmann::ordered_json letters = nlohmann::ordered_json::array();
    for (const Letter& letter : letters_) {
        letters.push_back({{"endpoint", letter.endpoint},
                           {"made", letter.madeMs},
                           {"head", letter.document.head},
                           {"tail", letter.document.tail}});
    }
    const nlohmann::ordered_json file = {{"format", kFormat}, {"version", kVersion}, {"letters", letters}};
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
    // The order of the tests matters: indexing by name needs an object, and on a missing member it
    // would insert a null.
    if (!file.is_object() || !file.contains("format") || file["format"] != kFormat) {
        return Failure::Failure("the file is not an outbox of this station");
    }
    if (!file.contains("version") || file["version"] != kVersion) {
        return Failure::Failure("the outbox is of another version");
    }
    const auto found = file.find("letters");
    if (found == file.end() || !found->is_array()) {
        return Failure::Failure("the outbox has no list of documents");
    }
    Outbox outbox;
    for (const auto& item : *found) {
        // The pointers lead into the parsed file, so they are good only while it lives. An item
        // that is no object finds no member and is refused below.
        const auto stringMember = [&item](const char* name) -> const std::string* {
            const auto member = item.find(name);
            return member != item.end() && member->is_string() ? member->get_ptr<const std::string*>()
                                                               : nullptr;
        };
        const std::string* endpoint = stringMember("endpoint");
        const std::string* head = stringMember("head");
        const std::string* tail = stringMember("tail");
        const auto made = item.is_object() ? item.find("made") : item.end();
        if (endpoint == nullptr || head == nullptr || tail == nullptr || made == item.end() ||
            !made->is_number_integer() || !IsEndpoint(*endpoint) || !text::IsValidUtf8(*head) ||
            !text::IsValidUtf8(*tail) || !head->ends_with(kPassMember)) {
            return Failure::Failure("a document in the outbox is damaged");
        }
        Letter letter;
        letter.endpoint = *endpoint;
        letter.document.head = *head;
        letter.document.tail = *tail;
        letter.madeMs = made->get<std::int64_t>();
        // Put assigns serial and epoch anew from the order in the file, so the letters must be put
        // in that order. One damaged letter fails the whole file.
        outbox.Put(std::move(letter));
    }
    return Failure::Success(std::move(outbox));
}

} // namespace station
