#include "platform/secret.h"

#include <windows.h>
#include <system_error>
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

using Secret = orvana::Result<std::string>;

// The system's words for the data protection's failure.
Secret Refused(const char* what) {
    return Secret::Failure(
        std::string(what) + ": " +
        std::error_code(static_cast<int>(::GetLastError()), std::system_category()).message());
}

} // namespace

// User scope (no CRYPTPROTECT_LOCAL_MACHINE): only this Windows user can read
// the value back. No entropy and no description, so that values stored by
// earlier versions of the station stay readable. Never a dialog.
Secret ProtectSecret(std::string_view plain) {
    if (!FitsDword(plain)) {
        return Secret::Failure("the secret is too long to protect");
    }
    DATA_BLOB in = InputBlob(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return Refused("the data protection refused to protect the secret");
    }
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return Secret::Success(std::move(blob));
}

Secret UnprotectSecret(std::string_view blob) {
    if (blob.empty() || !FitsDword(blob)) {
        return Secret::Failure("no protected value");
    }
    DATA_BLOB in = InputBlob(blob);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return Refused("the value was not protected for this Windows user, or is damaged");
    }
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return Secret::Success(std::move(plain));
}

} // namespace platform
