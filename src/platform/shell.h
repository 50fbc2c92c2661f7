#pragma once

class QPoint;
class QRect;
class QUrl;

namespace platform {

// Hands an address (web page, mail address, local document) to the desktop's
// default handler. Returns false when nothing could open it.
bool ShellOpen(const QUrl& url);

// Where a window's frame goes so that it lies wholly in the free area of the
// screen under its centre (the primary screen when none is there), moved as
// little as needed: a window put beside or over another opens fully on the
// screen. A frame larger than the screen keeps its top left corner in sight.
QPoint OnScreen(const QRect& frame);

} // namespace platform
