/*
 * Passes addresses to the desktop and works out window positions that stay on the screen.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QUrl>
#include <algorithm>

namespace platform {

bool ShellOpen(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

QPoint OnScreen(const QRect& frame) {
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return frame.topLeft();
    }
    const QRect free = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. With a free area 0 to 1919, a 400 wide
    // frame at 1800 moves to 1520; one 2000 wide gets -80, which max lifts to 0.
    const int x = std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width()));
    const int y = std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height()));
    return {x, y};
}

} // namespace platform
