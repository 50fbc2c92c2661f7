#include "platform/secret.h"

#include <windows.h>
#include <wincrypt.h>

namespace platform {

namespace {

// DPAPI takes a non-const pointer but only reads the input.
DATA_BLOB InputBlob(std::string_view bytes) {
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

bool FitsDword(std::string_view bytes) {
    return bytes.size() <= MAXDWORD;
}

} // namespace

// User scope (no CRYPTPROTECT_LOCAL_MACHINE): only this Windows user can read
// the value back. No entropy and no description, so that values stored by
// earlier versions of the station stay readable. Never a dialog.
std::optional<std::string> ProtectSecret(std::string_view plain) {
    if (!FitsDword(plain)) {
        return std::nullopt;
    }
    DATA_BLOB in = InputBlob(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

std::optional<std::string> UnprotectSecret(std::string_view blob) {
    if (blob.empty() || !FitsDword(blob)) {
        return std::nullopt;
    }
    DATA_BLOB in = InputBlob(blob);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

} // namespace platform
