#pragma once

// The station's logging categories. Every line the station logs goes through
// one of them, so that the journal and the log files can tell what a line is
// about, and the operator can ask for more detail of one kind only
// (QT_LOGGING_RULES, e.g. "orvana.publish.debug=true").

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcLink)     // the link to the timing PC
Q_DECLARE_LOGGING_CATEGORY(lcRace)     // the feed, the timing databases, the race state
Q_DECLARE_LOGGING_CATEGORY(lcPublish)  // documents to the live-results service and their outcome
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // the settings file and the operator's entries
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // the version check and the self-update
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // the program's start and end, the window
Q_DECLARE_LOGGING_CATEGORY(lcSystem)   // the computer: staying awake, sleep, network, battery, the supervisor
Q_DECLARE_LOGGING_CATEGORY(lcCheck)    // the check before the race

namespace station {

// A line for the operator and for the log at once: `shown`, the operator's
// words in the window's language (a tr() text), then `english`, what the log
// says in English with its technical detail. The journal keeps the two apart
// and shows them one after the other:
//     qCWarning(lcPublish).noquote() << station::OperatorLine(tr("..."), u"..."_s);
QString OperatorLine(const QString& shown, const QString& english);

} // namespace station
