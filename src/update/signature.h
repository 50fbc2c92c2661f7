#pragma once

#include "text/operatortext.h"
#include "text/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Authenticity of the update archive: a detached minisign signature of
// "Update.zip", checked against a trusted Ed25519 public key before anything
// of the archive is unpacked or run.
//
// Signature text (as written by `minisign -S`):
//   untrusted comment: <anything>
//   <base64 of "ED", key id (8 bytes), Ed25519 signature of BLAKE2b-512(file) (64 bytes)>
//   trusted comment: <text>
//   <base64 of the Ed25519 signature of (the 64 signature bytes above || text)>
// Only the prehashed algorithm "ED" is accepted. The legacy form "Ed" signs
// the whole file as one message, which means holding the complete archive in
// memory for the check; the archive is hashed in pieces instead, and a
// signature that only the legacy form could check is refused.
namespace update {

struct PublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// The project's release public key (minisign's base64 form of "Ed", key id
// and key). Updates are signed with the matching secret key by
// tools/make_update.sh.
inline constexpr std::string_view kReleasePublicKey =
    "RWTuN6gO7EvAwuyzDd/pvo00eUIyROI4Da+/qIUE4V9K4S7ctskGZBwV";

// A public key in minisign's base64 form; surrounding blanks are ignored.
// The content of a whole ".pub" file (its "untrusted comment:" line and the
// key line) is accepted too. nullopt when malformed.
std::optional<PublicKey> ParsePublicKey(std::string_view text);

// The key the update is checked against, or why there is none (Czech, for
// the operator).
using TrustedKey = orvana::Result<PublicKey, orvana::OperatorText>;

// The built-in release key, unless the settings file holds a key of its own
// in section "Update", key "PublicKey" (names in any letter case), which then
// replaces it. A key there that is malformed gives no key at all: it is never
// silently replaced by the built-in one. A missing or unreadable file, a
// missing or blank value use the built-in key. The file is only read.
TrustedKey LoadTrustedKey(const std::filesystem::path& settingsFile);

// The signed trusted comment, or why the archive is refused (Czech, for the
// operator).
using VerifyResult = orvana::Result<std::string, orvana::OperatorText>;

// Checks `archive` against the signature text: the form, the algorithm, the
// key id, the signature of the archive's BLAKE2b-512 hash and the signature
// of the trusted comment. Reads the archive in pieces; deletes nothing.
VerifyResult VerifyArchive(const std::filesystem::path& archive, std::string_view signatureText,
                           const PublicKey& key);

} // namespace update
