// A request body as anyone on the network may post it to the local receiver:
// parsing and every check answer with a document or a reason, the reasons are
// fit to show, and a document that passes keeps passing without its password.

#include "fuzz_support.h"
#include "receiver/checks.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Reasons go to the operator's screen and into JSON answers.
void CheckReason(const std::string& reason) {
    FUZZ_CHECK(!reason.empty());
    FUZZ_CHECK(fuzzsupport::IsValidUtf8(reason));
    for (const char c : reason) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    receiver::Json document;
    if (const auto reason = receiver::ParseBody(body, document)) {
        CheckReason(*reason);
        return 0;
    }
    // What was accepted as JSON can be written again (and kept, and shown).
    const std::string dumped = document.dump();
    FUZZ_CHECK(fuzzsupport::IsValidUtf8(dumped));
    receiver::Json again;
    FUZZ_CHECK(!receiver::ParseBody(dumped, again).has_value());
    FUZZ_CHECK(again == document);

    for (const receiver::Endpoint endpoint : receiver::kAllEndpoints) {
        FUZZ_CHECK(receiver::EndpointFromName(receiver::EndpointName(endpoint)) == endpoint);
        const receiver::PasswordLookup lookup = receiver::PasswordOf(endpoint, document);
        if (!lookup.password) {
            CheckReason(lookup.reason);
        }
        const std::optional<std::string> shape = receiver::CheckShape(endpoint, document);
        if (shape) {
            CheckReason(*shape);
            continue;
        }
        // A good document always carries its password ...
        FUZZ_CHECK(lookup.password.has_value());
        // ... and stays good with the password blanked out.
        const receiver::Json kept = receiver::WithoutPassword(endpoint, document);
        FUZZ_CHECK(!receiver::CheckShape(endpoint, kept).has_value());
        const receiver::PasswordLookup blank = receiver::PasswordOf(endpoint, kept);
        FUZZ_CHECK(blank.password.has_value() && blank.password->empty());
    }
    return 0;
}
