#pragma once

class QUrl;

namespace platform {

// Hands an address (web page, mail address, local document) to the desktop's
// default handler. Returns false when nothing could open it.
bool ShellOpen(const QUrl& url);

} // namespace platform
