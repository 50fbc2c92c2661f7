#pragma once

#include <QColor>

// The window's colours of a state: green for a good one, red for a failure.
inline const QColor kGoodColour(0, 128, 0);
inline const QColor kBadColour(255, 0, 0);
