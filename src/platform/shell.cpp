#include "platform/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool ShellOpen(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace platform
