#include "station/courier.h"

#include "station/logcategories.h"
#include "text/utf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace station {

namespace {

// The operator's words go through the translation system under one context.
QString Tr(const char* text) {
    return QCoreApplication::translate("station::OperatorReason", text);
}

// A larger outbox file is not one this station wrote: at most one document
// per endpoint waits, the largest a result list of a few hundred kilobytes.
constexpr qint64 kMaxOutboxFileBytes = 64LL * 1024 * 1024;

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(text::Utf8(path));
}

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Answers after which the same document may pass later: the service is busy,
// overloaded or timed the request out.
bool WorthResending(const publish::Outcome& outcome) {
    return outcome.failure != publish::Failure::None || outcome.code == 408 || outcome.code == 429 ||
           outcome.code >= 500;
}

// Writes the bytes in place of the file, whole or not at all: a temporary
// file beside it, its data on the disk, renamed over it. The reason when it
// failed.
QString WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
    const QString path = Q(file);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return u"the folder cannot be made"_s;
    }
    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        return out.errorString();
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (out.write(bytes.data(), size) != size || !out.flush()) {
        QString why = out.errorString();
        out.cancelWriting();
        return why;
    }
#ifndef _WIN32
    // A full disk may show only here; commit() would put a cut-off file in
    // place of the good one. (On Windows commit() flushes the file buffers itself.)
    if (::fsync(out.handle()) != 0 && errno != EINVAL) {
        QString why = QString::fromStdString(std::generic_category().message(errno));
        out.cancelWriting();
        return why;
    }
#endif
    if (!out.commit()) {
        return out.errorString();
    }
    return {};
}

// The temporary files of an atomic write of `file` that a former run did not
// finish (it was killed meanwhile): "<name>.XXXXXX" beside it.
void RemoveUnfinishedWrites(const std::filesystem::path& file) {
    const QFileInfo info(Q(file));
    const QString pattern = QRegularExpression::escape(info.fileName()) + u"\\.[A-Za-z0-9]{6}"_s;
    const QRegularExpression unfinished(QRegularExpression::anchoredPattern(pattern));
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (unfinished.match(name).hasMatch() && QFile::remove(folder.filePath(name))) {
            qCInfo(lcPublish).noquote() << u"removed %1, left by an unfinished write"_s.arg(name);
        }
    }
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

// The exchanges with the service, on the sender thread: the courier's own
// thread stays free to take documents and keep the outbox file meanwhile.
class Sender : public QObject {
public:
    explicit Sender(publish::TransportOptions transport) : transport_(std::move(transport)) {}

    publish::Outcome Post(const std::string& url, const std::string& body) {
        return connection_.Post(url, body, transport_);
    }
    void Close() { connection_.Close(); }

private:
    publish::TransportOptions transport_;
    publish::Connection connection_;
};

std::filesystem::path OutboxFilePath(const EngineOptions& options) {
    if (!options.outboxFile.empty()) {
        return options.outboxFile;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return text::PathFromUtf8((folder + u"/outbox.json"_s).toStdString());
}

Courier::Courier(const EngineOptions& options, const std::atomic<bool>* cancel, QObject* parent)
    : QObject(parent), options_(options), cancel_(cancel), file_(OutboxFilePath(options)),
      timer_(new QTimer(this)), saveTimer_(new QTimer(this)) {
    publish::TransportOptions transport;
    transport.answerTimeoutMs = options.answerTimeoutMs;
    transport.connectTimeoutMs = options.connectTimeoutMs;
    transport.exchangeTimeoutMs = options.exchangeTimeoutMs;
    transport.answerBodyMs = options.answerBodyMs;
    transport.caBundle = options.caBundle;
    transport.cancel = &stop_;
    sender_ = new Sender(std::move(transport));
    senderThread_.setObjectName(u"sender"_s);
    sender_->moveToThread(&senderThread_);
    senderThread_.start();
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &Courier::Pump);
    saveTimer_->setSingleShot(true);
    connect(saveTimer_, &QTimer::timeout, this, &Courier::SaveIfBehind);
}

Courier::~Courier() {
    stop_ = true;
    senderThread_.quit();
    senderThread_.wait();
    delete sender_;
    // What waits, the document that was in flight among it, goes after the next start.
    SaveIfBehind();
}

std::int64_t Courier::Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

void Courier::Report(const QString& text) {
    if (text != lastProblem_) {
        lastProblem_ = text;
        Q_EMIT problemReported(text);
    }
}

void Courier::Load() {
    RemoveUnfinishedWrites(file_);
    QFile in(Q(file_));
    if (!in.exists()) {
        return;
    }
    QString problem;
    if (in.size() > kMaxOutboxFileBytes) {
        problem = u"the file is larger than an outbox can be"_s;
    } else if (!in.open(QIODevice::ReadOnly)) {
        problem = in.errorString();
    } else {
        const QByteArray bytes = in.readAll();
        in.close();
        auto parsed =
            Outbox::Parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (parsed) {
            outbox_ = std::move(parsed.value);
            for (const Letter& letter : outbox_.Letters()) {
                inFile_.emplace_back(letter.serial, letter.endpoint);
            }
            if (!outbox_.Empty()) {
                qCInfo(lcPublish).noquote()
                    << u"%1 document(s) from the last run wait for the web service"_s.arg(outbox_.Size());
                Q_EMIT waitingChanged(Waiting());
                Plan();
            }
            return;
        }
        problem = QString::fromStdString(parsed.reason);
    }
    // Kept for whoever wants to look, out of the station's way.
    const QString aside =
        Q(file_) + u".damaged-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    const bool moved = QFile::rename(Q(file_), aside);
    const QString told =
        tr("Soubor neodeslaných dokumentů z minulého běhu nelze přečíst, byl odložen stranou; "
           "stanice pokračuje bez něj.");
    qCWarning(lcPublish).noquote() << OperatorLine(
        told, u"the outbox file %1 cannot be read (%2); %3"_s.arg(
                  Q(file_), problem, moved ? u"set aside as "_s + aside : u"left where it is"_s));
    Report(told);
}

void Courier::SetAccount(const Account& account) {
    const bool changed = !(account == account_);
    account_ = account;
    if (changed) {
        // New entries may cure what the service refused.
        outbox_.ReleaseHeld();
        outbox_.RetryNow();
        pausedUntil_ = 0;
        pauseMs_ = 0;
        lastProblem_.clear();
        refusalSaid_ = false;
    }
    Plan();
}

void Courier::Take(Letter letter, const Account& account) {
    if (!(account == account_)) {
        SetAccount(account);
    }
    outbox_.Put(std::move(letter));
    SaveSoon(options_.outboxSaveMs);
    // Straight to the sender when it is free: a finish's documents should
    // not wait for another turn of the event loop.
    Pump();
    Q_EMIT waitingChanged(Waiting());
}

void Courier::SaveSoon(int ms) {
    if (!saveTimer_->isActive()) {
        saveTimer_->start(std::max(ms, 0));
    }
}

void Courier::SaveIfBehind() {
    const auto& letters = outbox_.Letters();
    const bool behind =
        letters.size() != inFile_.size() ||
        !std::equal(letters.begin(), letters.end(), inFile_.begin(),
                    [](const Letter& letter, const auto& kept) { return letter.serial == kept.first; });
    if (behind) {
        Save(false);
    }
}

void Courier::Save(bool stale) {
    saveTimer_->stop();
    QString problem;
    if (outbox_.Empty()) {
        std::error_code error;
        std::filesystem::remove(file_, error);
        if (error) {
            problem = QString::fromStdString(error.message());
        } else {
            inFile_.clear();
        }
    } else {
        problem = WriteWhole(file_, outbox_.Serialize());
        if (problem.isEmpty()) {
            inFile_.clear();
            for (const Letter& letter : outbox_.Letters()) {
                inFile_.emplace_back(letter.serial, letter.endpoint);
            }
        } else if (stale) {
            // Read back at the next start, it would send documents older than
            // those the service has taken since. Removing works on a full disk.
            std::error_code error;
            if (std::filesystem::remove(file_, error) || !error) {
                inFile_.clear();
                qCWarning(lcPublish).noquote()
                    << u"the outbox file %1 could not be rewritten and was removed: it held documents "
                       u"older than those delivered since"_s.arg(Q(file_));
            }
        }
    }
    if (!problem.isEmpty()) {
        if (!saveFailing_) {
            saveFailing_ = true;
            const QString told =
                tr("Neodeslané dokumenty nelze uložit na disk (%1); čekají jen v paměti.").arg(problem);
            qCWarning(lcPublish).noquote() << OperatorLine(
                told, u"the outbox cannot be written to %1 (%2); the documents wait in memory"_s.arg(
                          Q(file_), problem));
            Report(told);
        }
        // Tried again while documents wait, in case the disk has room again.
        if (!outbox_.Empty()) {
            SaveSoon(options_.retryFirstMs);
        }
    } else if (saveFailing_) {
        saveFailing_ = false;
        qCInfo(lcPublish).noquote() << u"the outbox is written to %1 again"_s.arg(Q(file_));
    }
}

void Courier::Plan() {
    if (Cancelled()) {
        timer_->stop();
        return;
    }
    if (outbox_.Empty() || publish::IsBlankPassword(account_.password)) {
        timer_->stop();
        return;
    }
    const std::int64_t now = Now();
    std::int64_t wake = std::numeric_limits<std::int64_t>::max();
    if (posting_) {
        // The sender's outcome plans the next step.
    } else if (pausedUntil_ > now) {
        wake = pausedUntil_;
    } else if (outbox_.Next(now) != nullptr) {
        wake = now;
    } else if (const std::int64_t retry = outbox_.NextRetryMs(); retry > 0) {
        wake = retry;
    }
    for (const Letter& letter : outbox_.Letters()) {
        if (letter.endpoint == "course") {
            wake = std::min(wake, letter.madeMs + options_.courseMaxAgeMs + 1);
        }
    }
    if (wake == std::numeric_limits<std::int64_t>::max()) {
        timer_->stop(); // only held documents: they wait for new entries or a newer document
        return;
    }
    timer_->start(static_cast<int>(std::clamp<std::int64_t>(wake - now, 0, std::numeric_limits<int>::max())));
}

void Courier::Pump() {
    if (Cancelled()) {
        return;
    }
    const std::int64_t now = Now();
    if (outbox_.DropStaleCourse(now, options_.courseMaxAgeMs)) {
        qCInfo(lcPublish) << "a course document waited too long and was dropped";
        Q_EMIT waitingChanged(Waiting());
    }
    const Letter* next = !posting_ && pausedUntil_ <= now ? outbox_.Next(now) : nullptr;
    if (next == nullptr || publish::IsBlankPassword(account_.password)) {
        Plan();
        return;
    }
    posting_ = true;
    const std::string url = publish::PublishUrl(account_.url, account_.user, next->endpoint);
    std::string wire = next->document.With(account_.password);
    // What the judgement needs of the letter, without its document.
    Letter sent;
    sent.endpoint = next->endpoint;
    sent.serial = next->serial;
    sent.failures = next->failures;
    sent.finishArrived = next->finishArrived;
    QMetaObject::invokeMethod(sender_, [this, sender = sender_, url, wire = std::move(wire),
                                        sent = std::move(sent)]() {
        const auto started = std::chrono::steady_clock::now();
        const publish::Outcome outcome = sender->Post(url, wire);
        const qint64 took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        // The courier outlives the sender thread (its destructor waits for
        // it), so it is there to take the outcome; an outcome still queued
        // when the courier ends is dropped with it.
        QMetaObject::invokeMethod(
            this, [this, sent, outcome, took, bytes = wire.size()] { Judge(sent, outcome, took, bytes); });
    });
}

void Courier::SendNow() {
    if (pausedUntil_ > 0 || outbox_.NextRetryMs() > 0) {
        qCInfo(lcPublish).noquote() << u"sending at once, as the operator asked (%1 waiting)"_s.arg(
            outbox_.Size());
    }
    pausedUntil_ = 0;
    outbox_.RetryNow();
    Plan();
}

void Courier::NetworkBack() {
    qCInfo(lcPublish).noquote() << u"a new connection to the web service, and at once (%1 waiting)"_s.arg(
        outbox_.Size());
    // Queued before the next post, so that the post opens a new connection.
    QMetaObject::invokeMethod(sender_, [sender = sender_] { sender->Close(); });
    pausedUntil_ = 0;
    pauseMs_ = 0;
    outbox_.RetryNow();
    Plan();
}

void Courier::Judge(const Letter& letter, const publish::Outcome& outcome, qint64 tookMs, std::size_t bytes) {
    posting_ = false;
    if (outcome.failure == publish::Failure::Cancelled || Cancelled()) {
        return; // the station is closing; the document stays and goes to the file
    }
    const std::int64_t now = Now();
    const QString endpoint = QString::fromStdString(letter.endpoint);
    const QString caption = QString::fromStdString(outcome.caption);
    Q_EMIT statusChanged(StatusLabel::ConWeb, caption, outcome.success ? Tone::Good : Tone::Bad);
    if (outcome.success) {
        // As the operator saw them waiting, this one among them.
        const auto waited = static_cast<int>(outbox_.Size());
        outbox_.Accept(letter.serial, letter.endpoint);
        // The file must not send this document, or an older one of its
        // endpoint, after the next start: the web would go back in time.
        const bool stale = std::any_of(inFile_.begin(), inFile_.end(), [&letter](const auto& kept) {
            return kept.first <= letter.serial &&
                   (kept.second == letter.endpoint || letter.endpoint == "delete");
        });
        if (stale) {
            Save(true);
        }
        if (outageSince_ > 0) {
            const double seconds = static_cast<double>(now - outageSince_) / 1000.0;
            qCInfo(lcPublish).noquote() << OperatorLine(
                tr("Server Orvana opět přijímá dokumenty po výpadku %1 s; čekalo dokumentů: %2")
                    .arg(QLocale().toString(seconds, 'f', 1))
                    .arg(waited),
                u"the web service accepts documents again after an outage of %1 s; %2 document(s) waited"_s
                    .arg(seconds, 0, 'f', 1)
                    .arg(waited));
            outageSince_ = 0;
        } else if (pauseMs_ > 0 || outbox_.NextRetryMs() > 0) {
            qCInfo(lcPublish) << "the web service accepts documents again";
        }
        if (letter.endpoint == "Message") {
            qCInfo(lcPublish).noquote() << OperatorLine(tr("Zprávu pro diváky server přijal"),
                                                        u"the message for spectators was accepted"_s);
        }
        // The service is back: whatever waits for its own retry goes now,
        // the next document before the journal hears of this one.
        outbox_.RetryNow();
        pausedUntil_ = 0;
        pauseMs_ = 0;
        lastProblem_.clear();
        Pump();
    } else {
        const QString english = u"publishing \"%1\" failed: %2"_s.arg(
            endpoint, outcome.detail.empty() ? caption : QString::fromStdString(outcome.detail));
        QString told = tr("Server Orvana, %1: %2").arg(endpoint, OperatorReason(outcome));
        // The journal gets one line per outage and per refusal, not one per
        // document or retry; the rest is detail.
        bool said = told == lastProblem_;
        // While the service stays unreachable it is said once, not at every retry.
        const bool alreadyAway = pauseMs_ > 0;
        if (!WorthResending(outcome)) {
            outbox_.Hold(letter.serial);
            told += tr(" – dokument počká na nové údaje (ID, heslo, adresa) nebo na novější dokument");
            said = told == lastProblem_;
            if (outcome.code == 401 || outcome.code == 403) {
                // The same for every endpoint until the operator saves other entries.
                said = refusalSaid_;
                refusalSaid_ = true;
                if (!said) {
                    qCWarning(lcPublish).noquote() << OperatorLine(
                        tr("Server Orvana odmítl ID nebo heslo (%1) – opravte je a stiskněte Uložit")
                            .arg(outcome.code),
                        u"the web service refused the user ID or password; the documents wait for new "
                        u"entries (%1)"_s.arg(english));
                    said = true;
                }
            }
        } else if (outcome.failure != publish::Failure::None) {
            // Unreachable: every document waits, the pause doubles up to its bound.
            pauseMs_ = pauseMs_ == 0 ? options_.retryFirstMs
                                     : std::min<std::int64_t>(pauseMs_ * 2, options_.retryMaxMs);
            pausedUntil_ = now + pauseMs_;
            said = outageSince_ > 0;
            if (!said) {
                outageSince_ = now;
                qCWarning(lcPublish).noquote() << OperatorLine(
                    tr("Server Orvana nedostupný (%1), dokumenty čekají").arg(OperatorReason(outcome)),
                    u"the web service cannot be reached; documents wait (%1)"_s.arg(english));
                said = true;
            }
        } else {
            // The service answered but refused this one for now.
            const int failures = std::min(letter.failures, 30);
            const std::int64_t wait = std::min<std::int64_t>(
                static_cast<std::int64_t>(options_.retryFirstMs) << failures, options_.retryMaxMs);
            outbox_.Defer(letter.serial, now + wait);
        }
        if (!said) {
            qCWarning(lcPublish).noquote() << OperatorLine(told, english);
        } else {
            qCDebug(lcPublish).noquote() << english;
        }
        if (!(alreadyAway && outcome.failure != publish::Failure::None)) {
            Report(told);
        }
    }
    // Every exchange in the detail; an accepted one in the journal as well.
    const QString exchange =
        u"\"%1\" %2 bytes: %3 in %4 ms, %5 waiting"_s.arg(endpoint).arg(bytes).arg(caption).arg(tookMs).arg(
            outbox_.Size());
    if (outcome.success) {
        qCInfo(lcPublish).noquote() << exchange;
    } else {
        qCDebug(lcPublish).noquote() << exchange;
    }
    Q_EMIT published(endpoint, caption);
    Q_EMIT waitingChanged(Waiting());
    if (outcome.success) {
        Q_EMIT webTrouble(WebTrouble::None, QString());
    } else if (outcome.failure != publish::Failure::None) {
        Q_EMIT webTrouble(WebTrouble::Unreachable, OperatorReason(outcome));
    } else {
        Q_EMIT webTrouble(outcome.code == 401 || outcome.code == 403 ? WebTrouble::Login
                                                                     : WebTrouble::Refused,
                          OperatorReason(outcome));
    }
    if (outcome.success && letter.endpoint == "result" && letter.finishArrived > 0) {
        Q_EMIT finishDelivered(SteadyMs() - letter.finishArrived);
    }
    Plan();
}

} // namespace station
