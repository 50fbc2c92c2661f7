#include "station/feedwatch.h"

#include "station/logcategories.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace station {

FeedWatch::FeedWatch(int silenceWarningMs, std::function<bool()> timing, QObject* parent)
    : QObject(parent), timing_(std::move(timing)), silence_(new QTimer(this)) {
    silence_->setSingleShot(true);
    silence_->setInterval(silenceWarningMs);
    connect(silence_, &QTimer::timeout, this, &FeedWatch::SilenceTimer);
}

void FeedWatch::DataArrived() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The window shows seconds: one report a second is enough even in a flood.
    if (now / 1000 != lastSecond_) {
        lastSecond_ = now / 1000;
        Q_EMIT dataAt(now);
    }
    silence_->start();
    SetSilent(false);
}

void FeedWatch::LinkUp() {
    silence_->start();
}

void FeedWatch::LinkLost() {
    // A lost link shows on its own status; the quiet warning is for a link that is up.
    silence_->stop();
    SetSilent(false);
}

void FeedWatch::SilenceTimer() {
    if (timing_ && timing_()) {
        SetSilent(true);
    }
}

void FeedWatch::SetSilent(bool silent) {
    if (silent != silent_) {
        silent_ = silent;
        if (silent) {
            qCWarning(lcLink).noquote() << "the timing PC is connected but has sent nothing for"
                                        << silence_->interval() / 1000.0 << "s while a heat is timed";
        } else {
            qCInfo(lcLink) << "data from the timing PC again";
        }
        Q_EMIT silenceChanged(silent);
    }
}

} // namespace station
