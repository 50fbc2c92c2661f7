#pragma once

#include "text/result.h"

#include <string>
#include <string_view>

namespace platform {

// Per-user protection of small secrets (the stored password). The result of
// ProtectSecret can only be turned back by UnprotectSecret for the same user on
// the same machine; it carries its own integrity check, so a foreign or
// damaged value is refused instead of giving garbage.
//
// On Windows this is the system's data protection in user scope. Elsewhere the
// bytes are sealed with a random key kept in the user's configuration folder
// ("orvana_ruru/secret.key", readable by the user only), created on first use.
//
// Bytes in, bytes out. Both fail, saying why (in English, for the log; never
// with the secret), on any failure (no key, a damaged key file, a value that
// was not protected by this user); they never throw.
orvana::Result<std::string> ProtectSecret(std::string_view plain);
orvana::Result<std::string> UnprotectSecret(std::string_view blob);

} // namespace platform
