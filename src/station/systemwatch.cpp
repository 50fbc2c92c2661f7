#include "station/systemwatch.h"

#include "station/guard.h"
#include "station/logcategories.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace station {

namespace {

qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Percent(int percent) {
    return percent >= 0 ? SystemWatch::tr("%1 %").arg(percent) : QString();
}

} // namespace

QString SleepDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    if (seconds < 60) {
        return SystemWatch::tr("%1 s").arg(seconds);
    }
    const qint64 minutes = seconds / 60;
    if (minutes < 60) {
        return SystemWatch::tr("%1 min").arg(minutes);
    }
    return SystemWatch::tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

SystemWatch::SystemWatch(EngineOptions options, std::unique_ptr<platform::Computer> computer, QObject* parent)
    : QObject(parent), options_(std::move(options)), computer_(std::move(computer)), check_(new QTimer(this)),
      powerCheck_(new QTimer(this)), slept_(computer_->SleptMs()) {
    connect(check_, &QTimer::timeout, this, [this] { Guard(&SystemWatch::Check); });
    connect(powerCheck_, &QTimer::timeout, this, [this] { Guard(&SystemWatch::CheckPower); });
    check_->start(options_.systemCheckMs);
    powerCheck_->start(options_.powerCheckMs);
    // The battery shows from the start, not a quarter of a minute later.
    QTimer::singleShot(0, this, [this] { Guard(&SystemWatch::CheckPower); });
}

void SystemWatch::Guard(void (SystemWatch::*check)()) {
    Guarded(
        steps::System, [this, check] { (this->*check)(); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

SystemWatch::~SystemWatch() {
    if (held_) {
        computer_->HoldAwake(false);
    }
}

void SystemWatch::LinkWanted(bool wanted) {
    if (wanted && !held_) {
        held_ = computer_->HoldAwake(true);
        if (held_) {
            qCInfo(lcSystem).noquote() << OperatorLine(
                tr("Stanice brání uspání počítače, dokud je zapnuté spojení s měřícím PC"),
                u"the system is asked to stay awake while the link to the timing PC is wanted"_s);
            Q_EMIT awakeHeld(true);
        } else if (!noHoldSaid_) {
            noHoldSaid_ = true;
            qCInfo(lcSystem) << "this system takes no request to stay awake; its own power settings decide";
        }
    } else if (!wanted && held_) {
        computer_->HoldAwake(false);
        held_ = false;
        qCInfo(lcSystem)
            << "the request to stay awake is given back: the link to the timing PC is not wanted";
        Q_EMIT awakeHeld(false);
    }
}

void SystemWatch::Suspending() {
    suspendedAt_ = QDateTime::currentMSecsSinceEpoch();
    slept_ = computer_->SleptMs();
    qCInfo(lcSystem).noquote() << OperatorLine(tr("Počítač usíná"), u"the system goes to sleep"_s);
}

void SystemWatch::Resumed() {
    const std::int64_t slept = computer_->SleptMs();
    // The system's own count of its sleep, or, where it keeps none (Wine),
    // the time since it said it goes to sleep.
    qint64 ms = slept - slept_;
    if (suspendedAt_ > 0) {
        ms = std::max(ms, QDateTime::currentMSecsSinceEpoch() - suspendedAt_);
    }
    slept_ = slept;
    suspendedAt_ = 0;
    Woke(ms);
}

void SystemWatch::Woke(qint64 sleptMs) {
    wokeAt_ = SteadyMs();
    Q_EMIT resumed(sleptMs);
}

void SystemWatch::Check() {
#ifndef Q_OS_WIN
    // Windows says when it wakes up (the window's power messages); here a
    // sleep shows as awake time that did not pass while the clock did.
    if (const std::int64_t slept = computer_->SleptMs(); slept - slept_ >= options_.sleepGapMs) {
        const qint64 gap = slept - slept_;
        slept_ = slept;
        Woke(gap);
    } else {
        slept_ = std::max(slept_, slept);
    }
#endif
    const platform::NetworkState now = computer_->Network();
    if (!networkKnown_) {
        networkKnown_ = true;
        network_ = now;
        return;
    }
    if (now == network_) {
        return;
    }
    const platform::NetworkState before = network_;
    network_ = now;
    if (!now.reachable) {
        qCWarning(lcSystem) << "the computer has no route to another network";
        return;
    }
    const bool other = before.reachable;
    qCInfo(lcSystem).noquote()
        << (other ? u"the routes out of the computer changed: %1"_s
                  : u"the computer has a route to another network again: %1"_s)
               .arg(QString::fromStdString(now.routes).trimmed().replace(u'\n', u"; "_s));
    if (wokeAt_ > 0 && SteadyMs() - wokeAt_ < options_.wakeSettleMs) {
        return; // the wake-up tries everything again already
    }
    Q_EMIT networkBack(other);
}

void SystemWatch::CheckPower() {
    const platform::PowerStatus now = computer_->Power();
    if (powerKnown_ && now == power_) {
        return;
    }
    const platform::PowerStatus before = power_;
    const bool first = !powerKnown_;
    power_ = now;
    powerKnown_ = true;
    if (now.onBattery && (first || !before.onBattery)) {
        qCWarning(lcSystem).noquote()
            << OperatorLine(tr("Počítač běží na baterii %1").arg(Percent(now.percent)).trimmed(),
                            u"the computer runs on its battery (%1)"_s.arg(
                                now.percent >= 0 ? u"%1 %"_s.arg(now.percent) : u"charge unknown"_s));
    } else if (!now.onBattery && !first && before.onBattery) {
        qCInfo(lcSystem).noquote() << OperatorLine(tr("Počítač je opět napájen ze sítě"),
                                                   u"the computer runs on mains power again"_s);
        lowSaid_ = false;
        criticalSaid_ = false;
    }
    if (now.onBattery && now.percent >= 0) {
        if (now.percent < kBatteryCriticalPercent && !criticalSaid_) {
            criticalSaid_ = true;
            lowSaid_ = true;
            qCWarning(lcSystem).noquote() << OperatorLine(
                tr("Baterie je pod %1 % (%2 %) – připojte nabíječku, jinak se počítač brzy vypne")
                    .arg(kBatteryCriticalPercent)
                    .arg(now.percent),
                u"the battery is under %1 % (%2 %)"_s.arg(kBatteryCriticalPercent).arg(now.percent));
        } else if (now.percent < kBatteryLowPercent && !lowSaid_) {
            lowSaid_ = true;
            qCWarning(lcSystem).noquote() << OperatorLine(
                tr("Baterie je pod %1 % (%2 %)").arg(kBatteryLowPercent).arg(now.percent),
                u"the battery is under %1 % (%2 %)"_s.arg(kBatteryLowPercent).arg(now.percent));
        }
    }
    if (first || now.onBattery != before.onBattery || (now.onBattery && now.percent != before.percent)) {
        Q_EMIT powerChanged(now.onBattery, now.onBattery ? now.percent : -1);
    }
}

} // namespace station
