#pragma once

// Watches the feed from the timing PC for the window's at-a-glance line: when
// the last data came, whether a connected feed has gone quiet for longer than
// feedSilenceWarningMs (the watchdog drops and remakes the link much sooner,
// so the quiet is measured from the last data, across reconnections), and
// whether a new connection still waits for its first data.

#include <QObject>

class QTimer;

namespace station {

class FeedWatch : public QObject {
    Q_OBJECT
public:
    explicit FeedWatch(int silenceWarningMs, QObject* parent = nullptr);

    void DataArrived();
    void LinkUp();
    void LinkLost();

Q_SIGNALS:
    // Data came from the timing PC at this time (milliseconds since the epoch);
    // said at most once per second of the clock.
    void dataAt(qint64 msecsSinceEpoch);
    // The connected feed has been quiet too long (true), or is not any more.
    void silenceChanged(bool silent);
    // The link is up and nothing has come on it yet (true), or data came or
    // the link is down (false).
    void awaitingData(bool awaiting);

private:
    void SetSilent(bool silent);
    void SetAwaiting(bool awaiting);

    QTimer* silence_ = nullptr;
    int silenceWarningMs_ = 0;
    qint64 lastSecond_ = -1;
    qint64 quietSince_ = 0; // the last data, or the first connection before any data
    bool silent_ = false;
    bool awaiting_ = false;
};

} // namespace station
