#include "station/feedwatch.h"

#include "station/logcategories.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <algorithm>

namespace station {

FeedWatch::FeedWatch(int silenceWarningMs, QObject* parent)
    : QObject(parent), silence_(new QTimer(this)), silenceWarningMs_(silenceWarningMs) {
    silence_->setSingleShot(true);
    connect(silence_, &QTimer::timeout, this, [this] { SetSilent(true); });
}

void FeedWatch::DataArrived() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The window shows seconds: one report a second is enough even in a flood.
    if (now / 1000 != lastSecond_) {
        lastSecond_ = now / 1000;
        Q_EMIT dataAt(now);
    }
    quietSince_ = now;
    silence_->start(silenceWarningMs_);
    SetSilent(false);
    SetAwaiting(false);
}

void FeedWatch::LinkUp() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (quietSince_ == 0) {
        quietSince_ = now;
    }
    // A feed that went quiet before the watchdog remade the link is still quiet.
    silence_->start(
        static_cast<int>(std::clamp<qint64>(silenceWarningMs_ - (now - quietSince_), 0, silenceWarningMs_)));
    SetAwaiting(true);
}

void FeedWatch::LinkLost() {
    // A lost link shows on its own status; the quiet warning is for a link that is up.
    silence_->stop();
    SetSilent(false);
    SetAwaiting(false);
}

void FeedWatch::SetSilent(bool silent) {
    if (silent != silent_) {
        silent_ = silent;
        if (silent) {
            qCWarning(lcLink).noquote() << "the timing PC is connected but has sent nothing for"
                                        << (QDateTime::currentMSecsSinceEpoch() - quietSince_) / 1000 << "s";
        } else {
            qCInfo(lcLink) << "data from the timing PC again";
        }
        Q_EMIT silenceChanged(silent);
    }
}

void FeedWatch::SetAwaiting(bool awaiting) {
    if (awaiting != awaiting_) {
        awaiting_ = awaiting;
        Q_EMIT awaitingData(awaiting);
    }
}

} // namespace station
