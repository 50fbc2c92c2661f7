#pragma once

#include <QStringList>

class QWidget;

// What of a window an operator would not read as meant, in the fonts and at
// the scale it is drawn with: a shown label, button or entry whose text does
// not fit it (cut off), two shown controls over each other, a control that
// leaves the window, or a window that does not fit its screen. One line per
// problem, naming the controls; empty when there is none. Pictures alone do
// not catch a text cut by a pixel at 125 %; this does, under Wine too.
QStringList LayoutProblems(const QWidget& window);
