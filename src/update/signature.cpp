/*
 * Decides whether an update archive is accepted, using minisign's text format and libsodium's
 * Ed25519 and BLAKE2b. LoadTrustedKey obtains the key through ParsePublicKey, and VerifyArchive
 * takes that key, parses the signature text, hashes the file and checks two signatures. Both
 * parsers split their text with Lines and decode to an exact length with DecodeBase64, which keeps
 * their fixed offsets in range. Checks on the text alone come first, so a malformed signature is
 * refused without reading the archive.
 */
#include "update/signature.h"

#include "update/texts.h"

#include <fstream>
#include <iterator>
#include <sodium.h>
#include <vector>

// Plain char strings, no wide-character conversion: the settings file is
// UTF-8. The template code of the INI reader is compiled from its header.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace update {

namespace {

// The blank at the end of each prefix is part of the match. The trusted comment starts right after
// it, so the prefix is not among the signed bytes.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Far more than any real signature (minisign caps the trusted comment at 8 KiB).
constexpr std::size_t kMaxSignatureText = std::size_t{16} * 1024;

// With the two algorithm bytes these give the decoded lengths: 2 + 8 + 64 = 74 bytes for a
// signature line, 2 + 8 + 32 = 42 for a public key.
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX; // BLAKE2b-512

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Strict base64 (standard alphabet, padded) of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text, std::size_t size) {
    // The buffer has room for `size` bytes and no more, so longer input fails in the decoder, and
    // `length` catches shorter input. Because `end` is passed, the decoder may stop at a foreign
    // character and still report success; comparing `end` with the end of the text refuses such a
    // tail.
    std::vector<std::uint8_t> bytes(size);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    return bytes;
}

// sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
// failure, so calling this repeatedly does no harm.
bool SodiumReady() {
    return sodium_init() >= 0;
}

// The returned views point into `text`, which must outlive them. Blank lines at the end are
// dropped, those in between are kept and count: "a\r\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && TrimBlanks(lines.back()).empty()) {
        lines.pop_back();
    }
    return lines;
}

// Holds copies, not views, so it stays valid after the signature text is gone. `signature` covers
// the archive's hash, `globalSignature` covers `signature` followed by `trustedComment`.
struct ParsedSignature {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, kKeyIdBytes> keyId{};
    std::array<std::uint8_t, kSignatureBytes> signature{};
    std::string trustedComment;
    std::array<std::uint8_t, kSignatureBytes> globalSignature{};
};

// Checks the form only. The algorithm bytes are passed on unjudged, so that VerifyArchive can give
// the operator a separate reason for each unsuitable one.
std::optional<ParsedSignature> ParseSignature(std::string_view text) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return std::nullopt;
    }
    const auto main = DecodeBase64(TrimBlanks(lines[1]), 2 + kKeyIdBytes + kSignatureBytes);
    const auto global = DecodeBase64(TrimBlanks(lines[3]), kSignatureBytes);
    if (!main || !global) {
        return std::nullopt;
    }
    ParsedSignature parsed;
    // The 74 bytes are cut in order: 0 to 1 the algorithm, 2 to 9 the key id, 10 to 73 the
    // signature.
    auto from = main->begin();
    std::copy(from, from + 2, parsed.algorithm.begin());
    from += 2;
    std::copy(from, from + kKeyIdBytes, parsed.keyId.begin());
    from += kKeyIdBytes;
    std::copy(from, from + kSignatureBytes, parsed.signature.begin());
    std::copy(global->begin(), global->end(), parsed.globalSignature.begin());
    // Not trimmed: the global signature covers these bytes, and dropping a blank at either end
    // would make its check fail.
    parsed.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    return parsed;
}

// BLAKE2b-512 of the file, read in pieces.
std::optional<std::array<std::uint8_t, kHashBytes>> HashFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    crypto_generichash_state state;
    // No key is used. BLAKE2b mixes the output length into its start state, so it must be the same
    // here and in the final call.
    crypto_generichash_init(&state, nullptr, 0, kHashBytes);
    std::vector<char> buffer(std::size_t{64} * 1024);
    // The last, short read sets the end-of-file and fail bits but still delivers bytes, so gcount
    // is used before the loop tests the stream again.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(got));
        }
    }
    // The fail bit is normal after the last piece; only the bad bit tells of a read error, after
    // which the hash would cover just part of the file.
    if (in.bad()) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kHashBytes> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

} // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
    std::vector<std::string_view> lines = Lines(text);
    // The comment line is optional, but with two lines the first must be one; anything else leaves
    // two lines and is refused below.
    if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
        lines.erase(lines.begin());
    }
    if (lines.size() != 1 || !SodiumReady()) {
        return std::nullopt;
    }
    const auto bytes = DecodeBase64(TrimBlanks(lines[0]), 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
    // Keys carry the mark "Ed" even though VerifyArchive demands "ED" of signatures: the mark of
    // the key does not name the hashed form.
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    PublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 2 + kKeyIdBytes, key.keyId.begin());
    std::copy(bytes->begin() + 2 + kKeyIdBytes, bytes->end(), key.key.begin());
    return key;
}

TrustedKey LoadTrustedKey(const std::filesystem::path& settingsFile) {
    // Stays empty when the file cannot be opened or parsed, or the value is missing or blank; all
    // these cases then share the branch for the built-in key.
    std::string configured;
    std::ifstream in(settingsFile, std::ios::binary);
    if (in) {
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        CSimpleIniA ini;
        ini.SetUnicode(true);
        ini.SetMultiKey(false);
        ini.SetMultiLine(false);
        // Quotes stay part of the value, so a key written in quotes fails to decode and is
        // reported as invalid.
        ini.SetQuotes(false);
        if (ini.LoadData(data) >= 0) {
            if (const char* value = ini.GetValue("Update", "PublicKey", nullptr); value != nullptr) {
                // Copied, because the pointer belongs to `ini`, which ends with this block.
                configured = std::string(TrimBlanks(value));
            }
        }
    }
    if (configured.empty()) {
        if (const auto builtIn = ParsePublicKey(kReleasePublicKey)) {
            return TrustedKey::Success(*builtIn);
        }
        return TrustedKey::Failure(
            Refused(QT_TRANSLATE_NOOP("update", "vestavěný veřejný klíč je neplatný.")));
    }
    if (const auto key = ParsePublicKey(configured)) {
        return TrustedKey::Success(*key);
    }
    return TrustedKey::Failure(Refused(
        QT_TRANSLATE_NOOP("update", "veřejný klíč v nastavení (sekce Update, klíč PublicKey) je neplatný.")));
}

VerifyResult VerifyArchive(const std::filesystem::path& archive, std::string_view signatureText,
                           const PublicKey& key) {
    VerifyResult result;
    if (!SodiumReady()) {
        result.reason = Refused(QT_TRANSLATE_NOOP("update", "knihovnu pro ověření podpisu nelze spustit."));
        return result;
    }
    // Asked before parsing, so that an absent signature gets its own reason instead of being
    // called damaged.
    if (TrimBlanks(signatureText).empty()) {
        result.reason = Refused(QT_TRANSLATE_NOOP("update", "server neposlal podpis archivu."));
        return result;
    }
    // The size is tested first, so oversized text is never split or decoded: 16384 bytes are still
    // parsed, 16385 count as damaged.
    const auto parsed =
        signatureText.size() <= kMaxSignatureText ? ParseSignature(signatureText) : std::nullopt;
    if (!parsed) {
        result.reason = Refused(QT_TRANSLATE_NOOP("update", "podpis archivu je poškozený nebo neúplný."));
        return result;
    }
    if (parsed->algorithm[0] == 'E' && parsed->algorithm[1] == 'd') {
        result.reason = Refused(QT_TRANSLATE_NOOP(
            "update", "podpis archivu má zastaralý formát bez hashe souboru, který stanice nepřijímá."));
        return result;
    }
    if (parsed->algorithm[0] != 'E' || parsed->algorithm[1] != 'D') {
        result.reason = Refused(QT_TRANSLATE_NOOP("update", "podpis archivu používá neznámý algoritmus."));
        return result;
    }
    // The id only tells which key was meant and proves nothing by itself; the proof is in the two
    // signature checks below. Comparing it here gives a clearer reason and spares hashing the
    // archive.
    if (parsed->keyId != key.keyId) {
        result.reason = Refused(
            QT_TRANSLATE_NOOP("update", "archiv je podepsán jiným klíčem, než kterému stanice důvěřuje."));
        return result;
    }
    const auto hash = HashFile(archive);
    if (!hash) {
        result.reason = Refused(QT_TRANSLATE_NOOP("update", "stažený archiv nelze přečíst."));
        return result;
    }
    // The signed message is the 64-byte hash, not the file's content, so the archive need not be
    // in memory.
    if (crypto_sign_verify_detached(parsed->signature.data(), hash->data(), hash->size(), key.key.data()) !=
        0) {
        result.reason = Refused(
            QT_TRANSLATE_NOOP("update", "podpis neodpovídá archivu (archiv je poškozený nebo podvržený)."));
        return result;
    }
    // The order, signature first and comment after it, must match what was signed. It ties the
    // comment to this one signature, so a comment taken from another release fails here.
    std::vector<std::uint8_t> signedComment(parsed->signature.begin(), parsed->signature.end());
    signedComment.insert(signedComment.end(), parsed->trustedComment.begin(), parsed->trustedComment.end());
    if (crypto_sign_verify_detached(parsed->globalSignature.data(), signedComment.data(),
                                    signedComment.size(), key.key.data()) != 0) {
        result.reason = Refused(QT_TRANSLATE_NOOP("update", "důvěryhodný komentář podpisu byl pozměněn."));
        return result;
    }
    return VerifyResult::Success(parsed->trustedComment);
}

} // namespace update
