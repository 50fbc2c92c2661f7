#pragma once

// Where the libraries' operator texts (orvana::OperatorText) become what the
// window shows: each pattern translated from the English catalogue when the
// window speaks English, its values filled in afterwards.

#include "text/operatortext.h"

#include <QString>

namespace station {

QString Translated(const orvana::OperatorText& text);

} // namespace station
