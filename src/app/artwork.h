#pragma once

#include <QPixmap>

// The window's pictures, painted at run time so that they stay sharp at any
// screen scale and need no image files.
namespace artwork {

// A folder, for the directory choice button.
QPixmap FolderIcon(int size, qreal devicePixelRatio);

// A page with lines of text, for the journal button.
QPixmap JournalIcon(int size, qreal devicePixelRatio);

// The decoration of the main window: snowy mountains, a ski track and the finish flag.
QPixmap Background(int size, qreal devicePixelRatio);

} // namespace artwork
