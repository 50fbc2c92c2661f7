#pragma once

// Watches the feed from the timing PC for the window's at-a-glance line: when
// the last data came, and whether a connected feed has gone quiet for longer
// than feedSilenceWarningMs while a heat is being timed (the watchdog only
// acts much later, and the timing PC may keep answering without sending).

#include <QObject>
#include <functional>

class QTimer;

namespace station {

class FeedWatch : public QObject {
    Q_OBJECT
public:
    // `timing` tells whether a heat is being timed just now.
    FeedWatch(int silenceWarningMs, std::function<bool()> timing, QObject* parent = nullptr);

    void DataArrived();
    void LinkUp();
    void LinkLost();

Q_SIGNALS:
    // Data came from the timing PC at this time (milliseconds since the epoch);
    // said at most once per second of the clock.
    void dataAt(qint64 msecsSinceEpoch);
    // The connected feed has been quiet too long (true), or is not any more.
    void silenceChanged(bool silent);

private:
    void SilenceTimer();
    void SetSilent(bool silent);

    std::function<bool()> timing_;
    QTimer* silence_ = nullptr;
    qint64 lastSecond_ = -1;
    bool silent_ = false;
};

} // namespace station
