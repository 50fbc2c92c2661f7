/*
 * Sets up the logging categories, each enabled from info level up, so that debug lines need a
 * logging rule, and packs an operator line's two texts into one string around a separator
 * character.
 */
#include "station/logcategories.h"

Q_LOGGING_CATEGORY(lcLink, "orvana.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRace, "orvana.race", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPublish, "orvana.publish", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "orvana.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "orvana.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "orvana.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSystem, "orvana.system", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCheck, "orvana.check", QtInfoMsg)

namespace station {

QString OperatorLine(const QString& shown, const QString& english) {
    // The journal's message handler splits the line here (journal.cpp).
    return shown + QChar(u'\x1f') + english;
}

} // namespace station
