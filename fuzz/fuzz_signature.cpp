// The signature of the update archive and the trusted key, both as text from
// outside (the server and the settings file), checked against a fixed small
// archive. Nothing the fuzzer makes can be a valid signature under another
// key: an accepted signature must be one the fixed key made.
//
// Input: "<key text>\n====\n<signature text>"; without the separator line the
// whole input is the signature, checked against the fixed key.

#include "fuzz_support.h"
#include "update/signature.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The stand-in archive and the key that signed it (minisign 0.11, see the
// corpus of this target for its signatures).
constexpr std::string_view kMessage = "Orvana Ruru update archive stand-in\n";
constexpr std::string_view kKey = "RWQNVAH2ELnBhgxfwvK86Ch+bJfbdZdIYOUbcOZRcYAdyqw4a73Ega/a";
constexpr std::string_view kSeparator = "\n====\n";
constexpr std::string_view kRefused = "Aktualizace byla odmítnuta: ";

fs::path g_message;
fs::path g_other;
update::PublicKey g_key;

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

void CheckResult(const update::VerifyResult& result, std::string_view signature) {
    if (result.ok) {
        FUZZ_CHECK(result.reason.Empty());
        FUZZ_CHECK(signature.find("trusted comment: " + result.value) != std::string_view::npos);
    } else {
        FUZZ_CHECK(result.reason.Czech().starts_with(kRefused));
        FUZZ_CHECK(result.value.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const fs::path& scratch = fuzzsupport::ScratchFolder();
    g_message = scratch / "Update.zip";
    g_other = scratch / "Other.zip";
    WriteFile(g_message, kMessage);
    WriteFile(g_other, std::string(kMessage) + "!");
    const auto key = update::ParsePublicKey(kKey);
    FUZZ_CHECK(key.has_value());
    g_key = *key;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view signature = input;
    if (const auto at = input.find(kSeparator); at != std::string_view::npos) {
        const std::string_view keyText = input.substr(0, at);
        signature = input.substr(at + kSeparator.size());
        if (const auto key = update::ParsePublicKey(keyText)) {
            const update::VerifyResult result = update::VerifyArchive(g_message, signature, *key);
            CheckResult(result, signature);
            // The key id only names the key; the key itself must be the one.
            if (result.ok) {
                FUZZ_CHECK(key->key == g_key.key);
            }
        }
    }
    const update::VerifyResult result = update::VerifyArchive(g_message, signature, g_key);
    CheckResult(result, signature);
    // The same signature never fits an archive that differs.
    const update::VerifyResult other = update::VerifyArchive(g_other, signature, g_key);
    CheckResult(other, signature);
    FUZZ_CHECK(!other.ok);
    return 0;
}
