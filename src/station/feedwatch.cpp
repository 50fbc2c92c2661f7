#include "station/feedwatch.h"

#include "station/logcategories.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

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
            const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - quietSince_) / 1000;
            qCWarning(lcLink).noquote()
                << OperatorLine(tr("Měřící PC je připojeno, ale %1 s neposlalo žádná data").arg(seconds),
                                u"the timing PC is connected but has sent nothing for %1 s"_s.arg(seconds));
        } else {
            qCInfo(lcLink).noquote() << OperatorLine(tr("Data z měřícího PC opět přicházejí"),
                                                     u"data from the timing PC again"_s);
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
