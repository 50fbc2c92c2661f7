#pragma once

// What the station makes of the server's version answer: the run switch that
// ends the program or holds the start-up, and the update the operator is
// offered. The download itself is the updater's (updater.h); the offer only
// decides and remembers what was offered.

#include "station/types.h"
#include "station/updater.h"
#include "update/version.h"

#include <QObject>
#include <QString>
#include <functional>
#include <string>

namespace station {

class UpdateOffer : public QObject {
    Q_OBJECT
public:
    // `serverUrl` gives the web service's address when an update is installed.
    UpdateOffer(StationUpdater& updater, std::function<std::string()> serverUrl, QObject* parent = nullptr);

    // The station is closing: later answers are ignored.
    void Close() { closing_ = true; }

public Q_SLOTS:
    // Judges one version answer (at start-up or at a new timing-PC connection).
    void Judge(const update::VersionAnswer& answer, bool atStartUp);
    // The operator asked to install the offered update.
    void Install();

Q_SIGNALS:
    // The server offers another version: the version and its size as the
    // version answer gives them.
    void updateOffered(const QString& version, const QString& size);
    // The start-up may go on (true), or the server's run switch holds it.
    void startUpDecided(bool goesOn);
    // The program must end, and why.
    void terminateRequested(Ending why);
    // The update did not go ahead; the button offers it again.
    void updateAbandoned();
    // The update did not go ahead, and why, in the operator's words.
    void updateFailed(const QString& why);
    void problemReported(const QString& text);

private:
    void JudgeAnswer(const update::VersionAnswer& answer, bool atStartUp);
    void Abandoned(const QString& why);

    StationUpdater& updater_;
    std::function<std::string()> serverUrl_;
    update::VersionAnswer offer_;
    bool closing_ = false;
};

} // namespace station
