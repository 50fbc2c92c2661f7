#pragma once

// The computer under the race, for a laptop at a finish line that nobody
// watches all day:
// - while the link to the timing PC is wanted (a timing folder is set and
//   the station has not been closed) it asks the system not to sleep, and
//   gives the request back when the link is no longer wanted and at the end;
// - it tells when the computer woke up (reported by the system, on Windows
//   through the window; elsewhere seen as a gap in the computer's awake time)
//   and when the network is reachable again or is another one, so that the
//   engine tries the link and the web at once instead of after their pauses;
// - it reads the battery, for the window and the journal: the change to the
//   battery and back, and the charge going under 30 % and 15 %, once each.
// What it asks of the computer goes through platform::Computer, which tests
// replace with values of their own.

#include "platform/computer.h"
#include "station/engineoptions.h"

#include <QObject>
#include <QString>
#include <memory>

class QTimer;

namespace station {

// The battery's charge under these is shown in the warning colour and in red.
inline constexpr int kBatteryLowPercent = 30;
inline constexpr int kBatteryCriticalPercent = 15;

// "12 min", "40 s", "2 h 5 min": how long the computer slept, in the operator's words.
QString SleepDuration(qint64 ms);

class SystemWatch : public QObject {
    Q_OBJECT
public:
    SystemWatch(EngineOptions options, std::unique_ptr<platform::Computer> computer,
                QObject* parent = nullptr);
    // Gives the request to stay awake back.
    ~SystemWatch() override;
    SystemWatch(const SystemWatch&) = delete;
    SystemWatch& operator=(const SystemWatch&) = delete;

    bool AwakeHeld() const { return held_; }

public Q_SLOTS:
    // The link to the timing PC is wanted, or no longer.
    void LinkWanted(bool wanted);
    // The system says it goes to sleep, or has woken up (Windows: the
    // window's power messages).
    void Suspending();
    void Resumed();

Q_SIGNALS:
    // The system keeps awake for the race (true), or may sleep again.
    void awakeHeld(bool held);
    // The computer runs on its battery (with its charge, -1 when unknown), or
    // not (a charger, or no battery).
    void powerChanged(bool onBattery, int percent);
    // The computer woke up after sleeping this long.
    void resumed(qint64 sleptMs);
    // The network is reachable again; `otherNetwork` when it is another one
    // than before.
    void networkBack(bool otherNetwork);
    void problemReported(const QString& text);

private:
    void Guard(void (SystemWatch::*check)());
    void Check();
    void CheckPower();
    void Woke(qint64 sleptMs);

    EngineOptions options_;
    std::unique_ptr<platform::Computer> computer_;
    QTimer* check_ = nullptr;
    QTimer* powerCheck_ = nullptr;
    bool held_ = false;
    bool noHoldSaid_ = false;
    std::int64_t slept_ = 0; // the computer's sleep so far, when last looked at
    qint64 suspendedAt_ = 0; // when the system said it goes to sleep (ms since the epoch); 0: not
    qint64 wokeAt_ = 0;      // when it last woke up (steady ms); 0: not yet
    bool networkKnown_ = false;
    platform::NetworkState network_;
    platform::PowerStatus power_;
    bool powerKnown_ = false;
    bool lowSaid_ = false;
    bool criticalSaid_ = false;
};

} // namespace station
