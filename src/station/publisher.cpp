#include "station/publisher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace station {

namespace {
// The operator's words go through the translation system under one context.
QString Tr(const char* text) {
    return QCoreApplication::translate("station::OperatorReason", text);
}
} // namespace

QString OperatorReason(const publish::Outcome& outcome) {
    switch (outcome.failure) {
    case publish::Failure::None:
        break;
    case publish::Failure::HostNotFound:
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "server nenalezen"));
    case publish::Failure::Connect:
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "spojení odmítnuto"));
    case publish::Failure::Certificate:
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "certifikát serveru neplatný"));
    case publish::Failure::Tls:
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "zabezpečené spojení selhalo"));
    case publish::Failure::ConnectTimeout:
    case publish::Failure::AnswerTimeout:
    case publish::Failure::ExchangeTimeout:
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "vypršel čas"));
    case publish::Failure::BodyTooLarge:
    case publish::Failure::Stopped:
    case publish::Failure::Transfer:
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "spojení přerušeno"));
    case publish::Failure::Cancelled:
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "zrušeno při ukončení"));
    }
    if (outcome.code == 401 || outcome.code == 403) {
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "server odmítl ID nebo heslo (%1)"))
            .arg(outcome.code);
    }
    return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "server dokument nepřijal (%1)"))
        .arg(QString::fromStdString(outcome.caption));
}

Publisher::Publisher(const EngineOptions& options, QObject* parent)
    : QObject(parent), courier_(new Courier(options, &cancel_)) {
    thread_.setObjectName(u"courier"_s);
    courier_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(courier_, [courier = courier_] { courier->Load(); });
}

Publisher::~Publisher() {
    Cancel();
    // Ended on its own thread, whose timers it stops; it writes what waits
    // to the outbox file on the way.
    QMetaObject::invokeMethod(
        courier_, [courier = courier_] { delete courier; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void Publisher::SetAccount(const Account& account) {
    QMetaObject::invokeMethod(courier_, [courier = courier_, account] { courier->SetAccount(account); });
}

bool Publisher::Send(const Account& account, const publish::WireDocument& document,
                     const std::string& endpoint, std::int64_t finishArrived) {
    if (publish::IsBlankPassword(account.password)) {
        return false;
    }
    Letter letter;
    letter.endpoint = endpoint;
    letter.document = document;
    letter.madeMs = QDateTime::currentMSecsSinceEpoch();
    letter.finishArrived = finishArrived;
    QMetaObject::invokeMethod(courier_, [courier = courier_, letter = std::move(letter), account]() mutable {
        courier->Take(std::move(letter), account);
    });
    return true;
}

} // namespace station
