#pragma once

#include "platform/shell.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

// Shows `window` to the right of `owner` the first time, wholly on the
// screen, and in front every time; without a modal loop, so that the main
// window goes on beside it.
inline void ShowBeside(QWidget& window, const QWidget& owner) {
    if (!window.isVisible()) {
        // Shown first: the window's frame is known only then.
        window.show();
        QRect frame = window.frameGeometry();
        frame.moveTopLeft(owner.frameGeometry().topRight() + QPoint(8, 0));
        window.move(platform::OnScreen(frame));
    }
    window.show();
    window.raise();
    window.activateWindow();
}
