#include "station/publisher.h"

#include "station/logcategories.h"

#include <QDebug>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace station {

QString OperatorReason(const publish::Outcome& outcome) {
    switch (outcome.failure) {
    case publish::Failure::None:
        break;
    case publish::Failure::HostNotFound:
        return u"server nenalezen"_s;
    case publish::Failure::Connect:
        return u"spojení odmítnuto"_s;
    case publish::Failure::Certificate:
        return u"certifikát serveru neplatný"_s;
    case publish::Failure::Tls:
        return u"zabezpečené spojení selhalo"_s;
    case publish::Failure::ConnectTimeout:
    case publish::Failure::AnswerTimeout:
    case publish::Failure::ExchangeTimeout:
        return u"vypršel čas"_s;
    case publish::Failure::BodyTooLarge:
    case publish::Failure::Stopped:
    case publish::Failure::Transfer:
        return u"spojení přerušeno"_s;
    case publish::Failure::Cancelled:
        return u"zrušeno při ukončení"_s;
    }
    if (outcome.code == 401 || outcome.code == 403) {
        return u"server odmítl ID nebo heslo (%1)"_s.arg(outcome.code);
    }
    return u"server dokument nepřijal (%1)"_s.arg(QString::fromStdString(outcome.caption));
}

Publisher::Publisher(const EngineOptions& options, QObject* parent) : QObject(parent) {
    transport_.answerTimeoutMs = options.answerTimeoutMs;
    transport_.connectTimeoutMs = options.connectTimeoutMs;
    transport_.caBundle = options.caBundle;
    transport_.cancel = &cancel_;
}

publish::Outcome Publisher::Judged(publish::Outcome outcome, const std::string& endpoint) {
    if (!outcome.sent || outcome.failure == publish::Failure::Cancelled) {
        // Nothing to show: no password, or the station is closing.
        return outcome;
    }
    const QString name = QString::fromStdString(endpoint);
    const QString caption = QString::fromStdString(outcome.caption);
    Q_EMIT statusChanged(StatusLabel::ConWeb, caption, outcome.success ? Tone::Good : Tone::Bad);
    if (!outcome.success) {
        if (!outcome.detail.empty()) {
            qCWarning(lcPublish).noquote()
                << u"publishing \"%1\" failed: %2"_s.arg(name, QString::fromStdString(outcome.detail));
        }
        Q_EMIT problemReported(u"Server Orvana, %1: %2"_s.arg(name, OperatorReason(outcome)));
    }
    Q_EMIT published(name, caption);
    return outcome;
}

publish::Outcome Publisher::SendArrayRequest(const Account& account, const ordered_json& document,
                                             const std::string& endpoint) {
    return Judged(
        publish::PostDocument(account.url, account.user, account.password, endpoint, document, transport_),
        endpoint);
}

publish::Outcome Publisher::SendArrayRequest(const Account& account, const std::string& wire,
                                             const std::string& endpoint) {
    return Judged(publish::PostWire(account.url, account.user, account.password, endpoint, wire, transport_),
                  endpoint);
}

publish::Outcome Publisher::SendObjRequest(const Account& account, const ordered_json& object,
                                           const std::string& endpoint) {
    return Judged(
        publish::PostDocument(account.url, account.user, account.password, endpoint, object, transport_),
        endpoint);
}

} // namespace station
