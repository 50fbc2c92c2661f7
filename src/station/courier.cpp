#include "station/courier.h"

#include "settings/settings.h"
#include "station/logcategories.h"
#include "text/utf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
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

using publish::Endpoint;

// The operator's words go through the translation system under one context.
QString Tr(const char* text) {
    return QCoreApplication::translate("station::OperatorReason", text);
}

// A larger outbox file is not one this station wrote: at most one document
// per endpoint waits, the largest a result list of a few hundred kilobytes.
constexpr qint64 kMaxOutboxFileBytes = 64LL * 1024 * 1024;
// Documents set aside, and outbox files that could not be read, are kept for
// support this long.
constexpr qint64 kKeptAsideMs = 7LL * 24 * 3600 * 1000;
// A document's stored time further back than this is not its age: the PC's
// clock was wrong when it was made (a flat clock battery starts it in 2000).
constexpr std::int64_t kLongestAgeMs = 30LL * 24 * 3600 * 1000;

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(text::Utf8(path));
}

QString NameOf(Endpoint endpoint) {
    const std::string_view name = publish::EndpointName(endpoint);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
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
// finish (it was killed meanwhile): "<name>.XXXXXX" beside it. Only the
// holder of the file's lock may remove them: another station's may be a
// write in progress.
void RemoveUnfinishedWrites(const std::filesystem::path& file) {
    const QFileInfo info(Q(file));
    const QString pattern = QRegularExpression::escape(info.fileName()) + u"\\.[A-Za-z0-9]{6}"_s;
    const QRegularExpression unfinished(QRegularExpression::anchoredPattern(pattern));
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (unfinished.match(name).hasMatch() && QFile::remove(folder.filePath(name))) {
            qCDebug(lcPublish).noquote() << u"removed %1, left by an unfinished write"_s.arg(name);
        }
    }
}

// What was set aside beside `file` ("<name>.unsent-*", "<name>.damaged-*")
// longer ago than it is kept.
void RemoveExpiredAside(const std::filesystem::path& file, qint64 wallNowMs) {
    const QFileInfo info(Q(file));
    const QDir folder = info.absoluteDir();
    const QStringList patterns{info.fileName() + u".unsent-*"_s, info.fileName() + u".damaged-*"_s};
    for (const QFileInfo& aside : folder.entryInfoList(patterns, QDir::Files | QDir::Hidden)) {
        if (wallNowMs - aside.lastModified().toMSecsSinceEpoch() > kKeptAsideMs &&
            QFile::remove(aside.absoluteFilePath())) {
            qCDebug(lcPublish).noquote()
                << u"removed %1, set aside more than a week ago"_s.arg(aside.fileName());
        }
    }
}

// A service as the operator knows it: the built-in one by its host, another
// as a rehearsal ("zkouška 127.0.0.1:8080").
QString ServiceName(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    const QString host = parsed.port() > 0 ? u"%1:%2"_s.arg(parsed.host()).arg(parsed.port()) : parsed.host();
    QString where = host.isEmpty() ? QString::fromStdString(url) : host;
    if (url == settings::kDefaultServerUrl) {
        return where;
    }
    return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "zkouška %1")).arg(where);
}

// Which service or account documents were for, beside the current one.
QString TargetName(const Target& target, const Target& current) {
    const QString user = QString::fromStdString(target.user);
    QString account = user.isEmpty() ? Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "bez ID"))
                                     : Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "ID %1")).arg(user);
    if (target.url == current.url) {
        return account;
    }
    if (target.user == current.user) {
        return ServiceName(target.url);
    }
    return u"%1, %2"_s.arg(ServiceName(target.url), account);
}

// "12 dokumentů pro zkouška 127.0.0.1:8080 nebylo odesláno", in the forms of Czech numbers.
QString NotSentText(qsizetype count, const QString& where) {
    if (count == 1) {
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "1 dokument pro %1 nebyl odeslán")).arg(where);
    }
    if (count >= 2 && count <= 4) {
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "%1 dokumenty pro %2 nebyly odeslány"))
            .arg(count)
            .arg(where);
    }
    return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "%1 dokumentů pro %2 nebylo odesláno"))
        .arg(count)
        .arg(where);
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
    if (outcome.code >= 300 && outcome.code <= 399) {
        return Tr(QT_TRANSLATE_NOOP("station::OperatorReason", "server přesměrovává na %1 (%2)"))
            .arg(QString::fromStdString(outcome.location.empty() ? "?" : outcome.location))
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
    : QObject(parent), options_(options), clock_(options.clock != nullptr ? *options.clock : SystemClock()),
      cancel_(cancel), file_(OutboxFilePath(options)), timer_(new QTimer(this)), saveTimer_(new QTimer(this)),
      stuckTimer_(new QTimer(this)) {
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
    stuckTimer_->setSingleShot(true);
    connect(stuckTimer_, &QTimer::timeout, this, &Courier::TellRefusedKinds);
}

Courier::~Courier() {
    stop_ = true;
    senderThread_.quit();
    senderThread_.wait();
    delete sender_;
    // What waits, the document that was in flight among it, goes after the next start.
    SaveIfBehind();
    ReleaseFile();
}

void Courier::Report(const QString& text) {
    if (text != lastProblem_) {
        lastProblem_ = text;
        Q_EMIT problemReported(text);
    }
}

void Courier::Load() {
    RemoveExpiredAside(file_, clock_.WallMs());
    if (OwnFile() && outbox_.Empty()) {
        // Nothing waits: the file is free for any other station of this user.
        ReleaseFile();
    }
}

bool Courier::OwnFile() {
    if (fileOwned_) {
        return true;
    }
    if (!lock_) {
        lock_ = std::make_unique<QLockFile>(Q(file_) + u".lock"_s);
        // Only a station that is gone leaves a lock behind: one that runs holds
        // it however long the race takes.
        lock_->setStaleLockTime(0);
    }
    QDir().mkpath(QFileInfo(Q(file_)).absolutePath());
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError) {
            // The folder cannot be written: the write says why, and the
            // documents wait in memory (Save).
            fileOwned_ = true;
            ReadFile();
            return true;
        }
        if (!lockRefusedSaid_) {
            lockRefusedSaid_ = true;
            qint64 pid = 0;
            QString host;
            QString program;
            lock_->getLockInfo(&pid, &host, &program);
            const QString told =
                tr("Soubor neodeslaných dokumentů používá jiná spuštěná stanice Orvana Ruru; "
                   "dokumenty této stanice čekají v paměti, dokud ho neuvolní.");
            qCWarning(lcPublish).noquote() << OperatorLine(
                told, u"the outbox file %1 is used by another station (process %2); this station's "
                      u"documents wait in memory until it is free"_s.arg(Q(file_))
                          .arg(pid));
            Report(told);
        }
        return false;
    }
    fileOwned_ = true;
    if (lockRefusedSaid_) {
        lockRefusedSaid_ = false;
        qCInfo(lcPublish).noquote() << OperatorLine(
            tr("Soubor neodeslaných dokumentů je volný, stanice ho opět používá"),
            u"the outbox file %1 is free again and kept by this station"_s.arg(Q(file_)));
    }
    RemoveUnfinishedWrites(file_);
    ReadFile();
    return true;
}

void Courier::ReleaseFile() {
    if (fileOwned_ && lock_) {
        lock_->unlock();
    }
    fileOwned_ = false;
}

void Courier::ReadFile() {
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
            const std::size_t read = parsed.value.Size();
            // Their ages from the wall clock they were stamped with; waits run on the steady clock.
            parsed.value.AgeFromWallClock(clock_.WallMs(), Now(), kLongestAgeMs);
            const auto absorbed = outbox_.Absorb(std::move(parsed.value));
            for (const auto& [was, is] : absorbed.renumbered) {
                if (was == inFlight_) {
                    inFlight_ = is;
                }
            }
            inFile_.clear();
            for (const std::uint64_t serial : absorbed.older) {
                if (const Letter* letter = outbox_.Find(serial)) {
                    inFile_.emplace_back(serial, letter->endpoint);
                }
            }
            if (read > 0) {
                qCInfo(lcPublish).noquote() << OperatorLine(
                    tr("Ze souboru neodeslaných dokumentů čeká na odeslání: %1").arg(read),
                    u"%1 document(s) from the outbox file wait for the web service"_s.arg(read));
                if (accountKnown_) {
                    outbox_.Adopt(account_.Where());
                    SetAsideOtherTargets();
                }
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
    const bool first = !accountKnown_;
    const bool changed = first || !(account == account_);
    account_ = account;
    accountKnown_ = true;
    if (first) {
        // An outbox file of a version that did not name targets: its
        // documents were made for the settings in force now.
        outbox_.Adopt(account.Where());
    }
    if (changed) {
        ++accountChanges_;
        // New entries may cure what the service refused.
        outbox_.ReleaseHeld();
        outbox_.RetryNow();
        pausedUntil_ = 0;
        pauseMs_ = 0;
        lastProblem_.clear();
        refusalSaid_ = false;
        redirectSaid_ = false;
        SetAsideOtherTargets();
    }
    Plan();
}

void Courier::SetAsideOtherTargets() {
    std::vector<Letter> aside = outbox_.TakeOtherTargets(account_.Where(), posting_ ? inFlight_ : 0);
    if (!aside.empty()) {
        SetAside(aside);
    }
}

void Courier::SetAside(const std::vector<Letter>& letters) {
    const QString name = Q(file_) + u".unsent-"_s +
                         QDateTime::fromMSecsSinceEpoch(clock_.WallMs()).toString(u"yyyyMMdd-HHmmss-zzz"_s);
    const QString problem = WriteWhole(text::PathFromUtf8(name.toStdString()), Outbox::Serialize(letters));
    // One line per service and account they were for.
    QMap<QString, std::pair<qsizetype, Target>> byTarget;
    for (const Letter& letter : letters) {
        const QString key = QString::fromStdString(letter.target.url + '\n' + letter.target.user);
        auto& entry = byTarget[key];
        ++entry.first;
        entry.second = letter.target;
    }
    for (const auto& [count, target] : byTarget) {
        const QString told = NotSentText(count, TargetName(target, account_.Where()));
        qCWarning(lcPublish).noquote() << OperatorLine(
            told,
            u"%1 document(s) made for %2 user \"%3\" were not sent to %4 user \"%5\"; %6"_s.arg(count).arg(
                QString::fromStdString(target.url), QString::fromStdString(target.user),
                QString::fromStdString(account_.url), QString::fromStdString(account_.user),
                problem.isEmpty() ? u"set aside in "_s + name
                                  : u"they could not be set aside in %1 (%2)"_s.arg(name, problem)));
        Report(told);
        Q_EMIT documentsSetAside(told);
    }
    Q_EMIT waitingChanged(Waiting());
    SaveSoon(0);
}

void Courier::Take(Letter letter, const Account& account) {
    if (!accountKnown_ || !(account == account_)) {
        SetAccount(account);
    }
    letter.target = account.Where();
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
    if (outbox_.Empty() && !fileOwned_) {
        inFile_.clear(); // no file of this station's to remove
        return;
    }
    if (!OwnFile()) {
        // Another station writes the file: the documents wait in memory, and
        // the file is asked for again.
        if (!outbox_.Empty()) {
            SaveSoon(options_.outboxLockRetryMs);
        }
        return;
    }
    QString problem;
    if (outbox_.Empty()) {
        std::error_code error;
        std::filesystem::remove(file_, error);
        if (error) {
            problem = QString::fromStdString(error.message());
        } else {
            inFile_.clear();
            ReleaseFile();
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
        qCInfo(lcPublish).noquote() << OperatorLine(tr("Neodeslané dokumenty se opět ukládají na disk"),
                                                    u"the outbox is written to %1 again"_s.arg(Q(file_)));
    }
}

void Courier::Plan() {
    if (Cancelled()) {
        timer_->stop();
        return;
    }
    const std::int64_t planned = Now();
    const bool canCut = !outbox_.Empty() && (pausedUntil_ > planned || outbox_.NextRetry() > planned);
    if (canCut != waitCanBeCut_) {
        waitCanBeCut_ = canCut;
        Q_EMIT waitCanBeCut(canCut);
    }
    if (outbox_.Empty() || !accountKnown_ || publish::IsBlankPassword(account_.password)) {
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
    } else if (const std::int64_t retry = outbox_.NextRetry(); retry > 0) {
        wake = retry;
    }
    for (const Letter& letter : outbox_.Letters()) {
        if (letter.endpoint == Endpoint::Course) {
            wake = std::min(wake, letter.madeAt + options_.courseMaxAgeMs + 1);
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
        qCDebug(lcPublish) << "a course document waited too long and was dropped";
        Q_EMIT waitingChanged(Waiting());
    }
    const Letter* next = !posting_ && pausedUntil_ <= now ? outbox_.Next(now) : nullptr;
    if (next == nullptr || !accountKnown_ || publish::IsBlankPassword(account_.password)) {
        Plan();
        return;
    }
    posting_ = true;
    inFlight_ = next->serial;
    outbox_.Sending(inFlight_);
    const std::string url =
        publish::PublishUrl(next->target.url, next->target.user, publish::EndpointName(next->endpoint));
    std::string wire = next->document.With(account_.password);
    // What the judgement needs of the letter, without its document.
    Letter sent;
    sent.endpoint = next->endpoint;
    sent.target = next->target;
    sent.serial = next->serial;
    sent.failures = next->failures;
    sent.finishArrived = next->finishArrived;
    QMetaObject::invokeMethod(sender_, [this, sender = sender_, url, wire = std::move(wire),
                                        sent = std::move(sent), change = accountChanges_]() {
        const auto started = std::chrono::steady_clock::now();
        const publish::Outcome outcome = sender->Post(url, wire);
        const qint64 took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        // The courier outlives the sender thread (its destructor waits for
        // it), so it is there to take the outcome; an outcome still queued
        // when the courier ends is dropped with it.
        QMetaObject::invokeMethod(this, [this, sent, change, outcome, took, bytes = wire.size()] {
            Judge(sent, change, outcome, took, bytes);
        });
    });
}

void Courier::SendNow() {
    const std::int64_t now = Now();
    const bool waiting = pausedUntil_ > now || outbox_.NextRetry() > now;
    QString told;
    if (waiting) {
        told = tr("Čekání ukončeno: čekající dokumenty (%1) jdou hned").arg(outbox_.Size());
        qCInfo(lcPublish).noquote() << OperatorLine(
            told, u"sending at once, as the operator asked (%1 waiting)"_s.arg(outbox_.Size()));
    } else {
        told = outbox_.Empty() ? tr("Nic nečeká na odeslání")
                               : tr("Dokumenty se už odesílají, na nic se nečeká");
    }
    Q_EMIT sentNow(told);
    pausedUntil_ = 0;
    outbox_.RetryNow();
    Plan();
}

void Courier::Judge(const Letter& sent, std::uint64_t accountChange, const publish::Outcome& outcome,
                    qint64 tookMs, std::size_t bytes) {
    posting_ = false;
    Letter letter = sent;
    letter.serial = inFlight_; // the outbox file may have renumbered it meanwhile
    inFlight_ = 0;
    if (outcome.failure == publish::Failure::Cancelled || Cancelled()) {
        return; // the station is closing; the document stays and goes to the file
    }
    const std::int64_t now = Now();
    const QString endpoint = NameOf(letter.endpoint);
    const QString caption = QString::fromStdString(outcome.caption);
    const RetryTimes times{options_.retryFirstMs, options_.retryMaxMs};
    const RetryDecision decision = DecideRetry(outcome, letter.failures, pauseMs_, times, clock_.WallMs());
    // A refusal of the ID or password for a post made with entries the
    // operator has changed since says nothing of the new ones.
    const bool formerEntries = decision.cause == HoldCause::Login && accountChange != accountChanges_;
    if (decision.verdict == Verdict::Accepted) {
        Accepted(letter, now);
    } else if (formerEntries) {
        // It went with entries the operator has changed since: the refusal
        // says nothing of the new ones, and it goes again with them.
        qCDebug(lcPublish).noquote() << u"\"%1\" was refused with the former entries; it goes again"_s.arg(
            endpoint);
    } else {
        Refused(letter, outcome, decision, now);
    }
    if (decision.verdict != Verdict::Accepted && !(letter.target == account_.Where())) {
        // Made for entries that are no longer in force: never sent anywhere else.
        if (outbox_.Find(letter.serial) != nullptr) {
            SetAsideOtherTargets();
        }
    }
    // Every exchange is detail; what it means is told above, once.
    qCDebug(lcPublish).noquote() << u"\"%1\" %2 bytes: %3 in %4 ms, %5 waiting"_s.arg(endpoint)
                                        .arg(bytes)
                                        .arg(caption)
                                        .arg(tookMs)
                                        .arg(outbox_.Size());
    Q_EMIT waitingChanged(Waiting());
    if (formerEntries) {
        Plan();
        return;
    }
    Q_EMIT published(endpoint, caption);
    switch (decision.verdict) {
    case Verdict::Accepted:
        Q_EMIT webTrouble(WebTrouble::None, QString());
        break;
    case Verdict::PauseAll:
        Q_EMIT webTrouble(outcome.failure != publish::Failure::None ? WebTrouble::Unreachable
                                                                    : WebTrouble::Refused,
                          OperatorReason(outcome));
        break;
    case Verdict::ResendAfter:
        Q_EMIT webTrouble(WebTrouble::Refused, OperatorReason(outcome));
        break;
    case Verdict::Hold:
        if (decision.cause == HoldCause::Redirect) {
            Q_EMIT webTrouble(WebTrouble::Redirect, QString::fromStdString(outcome.location));
        } else {
            Q_EMIT webTrouble(decision.cause == HoldCause::Login ? WebTrouble::Login : WebTrouble::Refused,
                              OperatorReason(outcome));
        }
        break;
    }
    if (decision.verdict == Verdict::Accepted && letter.endpoint == Endpoint::Result &&
        letter.finishArrived > 0) {
        Q_EMIT finishDelivered(clock_.SteadyMs() - letter.finishArrived);
    }
    Plan();
}

void Courier::Accepted(const Letter& letter, std::int64_t now) {
    // As the operator saw them waiting, this one among them.
    const auto waited = static_cast<int>(outbox_.Size());
    outbox_.Accept(letter.serial, letter.endpoint);
    // The file must not send this document, or an older one of its
    // endpoint, after the next start: the web would go back in time.
    const bool stale = std::any_of(inFile_.begin(), inFile_.end(), [&letter](const auto& kept) {
        return kept.first <= letter.serial &&
               (kept.second == letter.endpoint || letter.endpoint == Endpoint::Delete);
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
    }
    KindTaken(letter.endpoint, now);
    if (letter.endpoint == Endpoint::Message) {
        qCInfo(lcPublish).noquote() << OperatorLine(tr("Zprávu pro diváky server přijal"),
                                                    u"the message for spectators was accepted"_s);
    }
    // The service is back: whatever waits for its own retry goes now, the
    // next document before the journal hears of this one.
    outbox_.RetryNow();
    pausedUntil_ = 0;
    pauseMs_ = 0;
    lastProblem_.clear();
    Pump();
}

void Courier::KindRefused(Endpoint endpoint, const QString& reason, std::int64_t now) {
    const auto kind = static_cast<std::size_t>(endpoint);
    refusedWhy_.at(kind) = reason;
    if (refusedSince_.at(kind) == 0) {
        refusedSince_.at(kind) = now;
        if (!stuckTimer_->isActive()) {
            stuckTimer_->start(options_.stuckKindMs);
        }
    }
}

void Courier::KindTaken(Endpoint endpoint, std::int64_t now) {
    std::int64_t& refused = refusedSince_.at(static_cast<std::size_t>(endpoint));
    if (refused == 0) {
        return;
    }
    const double seconds = static_cast<double>(now - refused) / 1000.0;
    qCInfo(lcPublish).noquote() << OperatorLine(
        tr("Server Orvana opět přijímá dokumenty „%1“ po %2 s odmítání")
            .arg(NameOf(endpoint), QLocale().toString(seconds, 'f', 1)),
        u"the web service accepts \"%1\" again after refusing it for %2 s"_s.arg(NameOf(endpoint))
            .arg(seconds, 0, 'f', 1));
    refused = 0;
    TellRefusedKinds();
}

void Courier::TellRefusedKinds() {
    const std::int64_t now = Now();
    QStringList kinds;
    QStringList kindsEnglish;
    QString why;
    std::int64_t nextDue = 0;
    for (const Endpoint endpoint : publish::kEndpoints) {
        const auto kind = static_cast<std::size_t>(endpoint);
        const std::int64_t since = refusedSince_.at(kind);
        if (since == 0) {
            continue;
        }
        if (now - since >= options_.stuckKindMs) {
            kinds << u"„%1“"_s.arg(NameOf(endpoint));
            kindsEnglish << u"\"%1\""_s.arg(NameOf(endpoint));
            why = refusedWhy_.at(kind);
        } else if (nextDue == 0 || since + options_.stuckKindMs < nextDue) {
            nextDue = since + options_.stuckKindMs;
        }
    }
    if (nextDue > 0) {
        stuckTimer_->start(static_cast<int>(std::max<std::int64_t>(nextDue - now, 0)));
    }
    const QString told = kinds.isEmpty() ? QString()
                                         : tr("Server Orvana nepřijímá dokumenty %1 déle než %2 s (%3)")
                                               .arg(kinds.join(u", "_s))
                                               .arg(options_.stuckKindMs / 1000)
                                               .arg(why);
    if (told == refusedKindsTold_) {
        return;
    }
    refusedKindsTold_ = told;
    if (!told.isEmpty()) {
        qCWarning(lcPublish).noquote() << OperatorLine(
            told, u"the web service has refused %1 for over %2 s while it takes other documents"_s
                      .arg(kindsEnglish.join(u", "_s))
                      .arg(options_.stuckKindMs / 1000));
    }
    Q_EMIT kindsRefused(told);
}

void Courier::Refused(const Letter& letter, const publish::Outcome& outcome, const RetryDecision& decision,
                      std::int64_t now) {
    const QString endpoint = NameOf(letter.endpoint);
    const QString english = u"publishing \"%1\" failed: %2"_s.arg(
        endpoint, outcome.detail.empty() ? QString::fromStdString(outcome.caption)
                                         : QString::fromStdString(outcome.detail));
    const QString told = tr("Server Orvana, %1: %2").arg(endpoint, OperatorReason(outcome));
    // The journal gets one line when a trouble begins and one when it ends,
    // not one per document or retry; the rest is detail.
    QString warning;     // the operator's words of the line, when one is due
    QString warningText; // its English
    QString report = told;
    switch (decision.verdict) {
    case Verdict::Accepted:
        return;
    case Verdict::PauseAll:
        pauseMs_ = decision.waitMs;
        pausedUntil_ = now + pauseMs_;
        if (outcome.failure != publish::Failure::None) {
            // The service never had it: the documents keep the order they were made in.
            outbox_.NotDelivered(letter.serial);
        }
        if (outageSince_ == 0) {
            outageSince_ = now;
            if (outcome.failure != publish::Failure::None) {
                warning = tr("Server Orvana nedostupný (%1), dokumenty čekají").arg(OperatorReason(outcome));
                warningText = u"the web service cannot be reached; documents wait (%1)"_s.arg(english);
            } else {
                warning = tr("Server Orvana žádá o strpení (%1), dokumenty počkají %2 s")
                              .arg(OperatorReason(outcome))
                              .arg((decision.waitMs + 999) / 1000);
                warningText =
                    u"the web service asks to wait %1 ms before the next document (%2)"_s.arg(decision.waitMs)
                        .arg(english);
            }
        } else {
            report.clear(); // said when it began
        }
        break;
    case Verdict::ResendAfter:
        outbox_.Defer(letter.serial, now + decision.waitMs);
        if (refusedSince_.at(static_cast<std::size_t>(letter.endpoint)) == 0) {
            warning = tr("Server Orvana dokumenty „%1“ nyní nepřijímá (%2), zkouším je znovu")
                          .arg(endpoint, OperatorReason(outcome));
            warningText =
                u"the web service refuses \"%1\" for now; it is tried again (%2)"_s.arg(endpoint, english);
        }
        KindRefused(letter.endpoint, OperatorReason(outcome), now);
        break;
    case Verdict::Hold:
        outbox_.Hold(letter.serial);
        report = told + tr(" – dokument počká na nové údaje (ID, heslo, adresa) nebo na novější dokument");
        if (decision.cause == HoldCause::Login) {
            // The same for every endpoint until the operator saves other entries.
            if (!refusalSaid_) {
                refusalSaid_ = true;
                warning = tr("Server Orvana odmítl ID nebo heslo (%1) – opravte je a stiskněte Uložit")
                              .arg(outcome.code);
                warningText = u"the web service refused the user ID or password; the documents wait for new "
                              u"entries (%1)"_s.arg(english);
            }
        } else if (decision.cause == HoldCause::Redirect) {
            if (!redirectSaid_) {
                redirectSaid_ = true;
                const QString where =
                    QString::fromStdString(outcome.location.empty() ? "?" : outcome.location);
                warning =
                    tr("Server Orvana přesměrovává na %1: opravte adresu v souboru nastavení").arg(where);
                warningText =
                    u"the web service redirects to %1; the address in the settings file is wrong and "
                    u"the documents wait (%2)"_s.arg(where, english);
            }
        } else {
            if (report != lastProblem_) {
                warning = report;
                warningText = english;
            }
            KindRefused(letter.endpoint, OperatorReason(outcome), now);
        }
        break;
    }
    if (!warning.isEmpty()) {
        qCWarning(lcPublish).noquote() << OperatorLine(warning, warningText);
    } else {
        qCDebug(lcPublish).noquote() << english;
    }
    if (!report.isEmpty()) {
        Report(report);
    }
}

} // namespace station
