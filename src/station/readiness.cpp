/*
 * Walks through a fixed list of checks before the race and records for each item whether it
 * passed, with a text for the operator and an English one for the journal. The Walk carries
 * findings forward: lock holders to the timing-PC check, the online state to the account check,
 * the list's size to the speed estimate, the version answer to the update check. Their order
 * therefore matters. CheckReadiness runs on the caller's thread. ReadinessCheck copies what it
 * needs from the station, runs the same walk on a worker thread and sends the account's test
 * document through the station's publisher.
 */
#include "station/readiness.h"

#include "publish/writer.h"
#include "station/courier.h"
#include "station/instance.h"
#include "station/link.h"
#include "station/logcategories.h"
#include "station/publisher.h"
#include "station/racestate.h"
#include "station/settingseditor.h"
#include "text/fields.h"
#include "text/utf8.h"
#include "timingdb/folder.h"
#include "timingdb/reader.h"
#include "update/version.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QLocale>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// The most of the version answer that is read.
constexpr std::size_t kMaxVersionAnswer = 64 * 1024;
// A line of the upload probe: whoever reads the service's log sees what it was.
constexpr std::string_view kProbeLine = "orvana_ruru pre-race check: upload rate probe\n";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// For display only: going over UTF-16 keeps letters outside ASCII intact, and the separators are
// those of the platform.
QString Q(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

std::string Trim(const std::string& text) {
    return std::string(text::TrimBlanks(text));
}

// The names for the journal, which stay English whatever language the window uses. The switch has
// no default, so a compiler can warn when a new item lacks a name; the last return serves values
// outside the enumeration.
const char* EnglishName(ReadinessItem item) {
    switch (item) {
    case ReadinessItem::Settings:
        return "settings";
    case ReadinessItem::Rehearsal:
        return "web address";
    case ReadinessItem::TimingFolder:
        return "timing folder";
    case ReadinessItem::TimingPc:
        return "timing PC";
    case ReadinessItem::WebName:
        return "web service name";
    case ReadinessItem::WebConnection:
        return "web service connection";
    case ReadinessItem::WebCertificate:
        return "web service certificate";
    case ReadinessItem::WebVersion:
        return "version check";
    case ReadinessItem::WebSpeed:
        return "web service speed";
    case ReadinessItem::Account:
        return "account";
    case ReadinessItem::DataFolder:
        return "data folder";
    case ReadinessItem::OtherStation:
        return "another station";
    case ReadinessItem::Update:
        return "update";
    }
    return "item";
}

// Numbers as the window shows them ("0,4" in Czech, "0.4" in English).
QString Decimal(double value, int decimals) {
    return QLocale().toString(value, 'f', decimals);
}

// Takes microseconds and rounds to the nearest millisecond: 1499 gives 1, 1500 gives 2, and
// anything below 500 shows as 0.
QString Milliseconds(std::int64_t us) {
    return QLocale().toString(static_cast<qlonglong>((us + 500) / 1000));
}

// Decimal units, as network rates are quoted: 2,400,000 bit/s becomes 2.4 Mbit/s, and 950,000
// bit/s becomes 950 kbit/s.
QString Rate(double bitsPerSecond) {
    if (bitsPerSecond >= 1e6) {
        return ReadinessCheck::tr("%1 Mbit/s").arg(Decimal(bitsPerSecond / 1e6, 1));
    }
    return ReadinessCheck::tr("%1 kbit/s").arg(Decimal(bitsPerSecond / 1e3, 0));
}

// Decimal units here too: 12,300,000,000 bytes show as 12.3 GB and 450,000,000 as 450 MB.
QString Space(std::uint64_t bytes) {
    if (bytes >= 1'000'000'000ULL) {
        return ReadinessCheck::tr("%1 GB").arg(Decimal(static_cast<double>(bytes) / 1e9, 1));
    }
    return ReadinessCheck::tr("%1 MB").arg(Decimal(static_cast<double>(bytes) / 1e6, 0));
}

// The event's title for the operator: the two lines, without the placeholder of a missing one.
QString EventTitle(const race::OnlineState& state) {
    // With both lines missing the result is an empty string, and with one missing there is no
    // dash.
    QStringList lines;
    for (const std::string* line : {&state.title1, &state.title2}) {
        if (!line->empty() && *line != "&nbsp") {
            lines << Q(*line);
        }
    }
    return lines.join(u" – "_s);
}

// The check's walk: the lines so far, and what later items build on.
struct Walk {
    // Input, options and hooks are held by reference, so they must outlive the walk;
    // CheckReadiness keeps its Walk as a local for that reason.
    Walk(const ReadinessInput& walked, const EngineOptions& optionsInForce, const ReadinessHooks& hooksGiven)
        : input(walked), options(optionsInForce), hooks(hooksGiven) {}

    const ReadinessInput& input;
    const EngineOptions& options;
    const ReadinessHooks& hooks;
    ReadinessReport report;

    std::string url; // the web service's base URL in force
    // Set once the folder check has read the online state, even if the result list then fails. The
    // account check has nothing to send without it.
    std::optional<race::OnlineState> online;
    std::string codex; // as the documents carry it
    // Three cases are kept apart: unset when the list was not read, 0 when there is no document to
    // send yet, otherwise the size of the upload in bytes.
    std::optional<std::size_t> resultListBytes;
    std::optional<qint64> stationHolder; // another process holds this install's lock
    std::optional<qint64> outboxHolder;  // another process holds the outbox's lock
    // The web service: how far the first exchange got, and its version answer.
    bool connected = false;       // a connection to the service was made (TLS included)
    bool versionAnswered = false; // it answered the version check with a version line
    update::VersionAnswer version;
    publish::TransportOptions transport;

    // The flag is optional: without one the walk cannot be cancelled. It is atomic because it may
    // be set from another thread while the walk runs.
    bool Cancelled() const { return hooks.cancel != nullptr && hooks.cancel->load(); }

    // The line is stored before the hook sees it, so the order of the report is the order of these
    // calls. The hook runs on the walking thread.
    void Add(ReadinessItem item, bool passed, const QString& text, const QString& english) {
        report.lines.push_back({item, passed, text, english});
        if (hooks.lineDone) {
            hooks.lineDone(report.lines.back());
        }
    }
    // An item that could not be tried counts as failed, so the report cannot pass while something
    // was left unverified.
    void Untried(ReadinessItem item, const QString& because, const QString& english) {
        Add(item, false, ReadinessCheck::tr("nezkoušeno: %1").arg(because), u"not tried: "_s + english);
    }
};

// --- the settings ------------------------------------------------------------

void CheckSettings(Walk& w) {
    // Gathers all missing entries into one line, so that the operator can complete them in one go
    // instead of meeting them one check at a time.
    const settings::TConfig& config = w.input.config;
    QStringList problems;
    QStringList english;
    if (Trim(config.User).empty()) {
        problems << ReadinessCheck::tr("chybí ID uživatele");
        english << u"no user ID"_s;
    }
    if (publish::IsBlankPassword(w.input.password)) {
        problems << ReadinessCheck::tr("chybí heslo");
        english << u"no password"_s;
    }
    // Only the shape is tested: the entry needs three dots or has to be "localhost" in any letter
    // case. Whether anything answers there is left to CheckTimingPc.
    const std::string ip = Trim(config.IP);
    if (ip.empty()) {
        problems << ReadinessCheck::tr("chybí adresa měřícího PC");
        english << u"no timing PC address"_s;
    } else if (std::count(ip.begin(), ip.end(), '.') != 3 &&
               QString::fromStdString(ip).toLower() != u"localhost"_s) {
        problems << ReadinessCheck::tr("adresa měřícího PC „%1“ není IP adresa").arg(Q(ip));
        english << u"the timing PC address \"%1\" is not an IPv4 address"_s.arg(Q(ip));
    }
    if (Trim(config.Dir).empty()) {
        problems << ReadinessCheck::tr("chybí Chronyx adresář");
        english << u"no timing folder"_s;
    }
    const QString file = Q(w.input.settingsFile);
    if (problems.isEmpty()) {
        w.Add(ReadinessItem::Settings, true,
              ReadinessCheck::tr("ID %1, heslo zadáno, měřící PC %2, Chronyx adresář %3")
                  .arg(Q(config.User), Q(ip), Q(Trim(config.Dir))),
              u"user %1, password set, timing PC %2, timing folder %3 (%4)"_s.arg(Q(config.User), Q(ip),
                                                                                  Q(config.Dir), file));
        return;
    }
    w.Add(ReadinessItem::Settings, false,
          ReadinessCheck::tr("%1 – doplňte v okně a stiskněte Uložit").arg(problems.join(u", "_s)),
          u"%1 (%2)"_s.arg(english.join(u", "_s), file));
}

// An empty answer from RehearsalAddress means the built-in service. Any other address fails this
// item, yet the walk goes on and the web checks run against that address, so a rehearsal can still
// be tested as a whole.
void CheckRehearsal(Walk& w) {
    const QString where = RehearsalAddress(w.url, w.options.serverUrl);
    if (where.isEmpty()) {
        w.Add(ReadinessItem::Rehearsal, true,
              ReadinessCheck::tr("živé výsledky %1").arg(QUrl(Q(w.url)).host()),
              u"the built-in web service %1"_s.arg(Q(w.url)));
        return;
    }
    // The operator sees just the file's name; the full path goes into the journal.
    const QString file = Q(w.input.settingsFile.filename());
    w.Add(ReadinessItem::Rehearsal, false,
          ReadinessCheck::tr("zkušební adresa %1 – pro závod smažte řádek URL v části [WEB] souboru %2")
              .arg(where, file),
          u"the web service is not the built-in one: %1 ([WEB] URL of %2)"_s.arg(Q(w.url),
                                                                                 Q(w.input.settingsFile)));
}

// --- the timing folder and the timing PC -------------------------------------

void CheckTimingFolder(Walk& w) {
    // Reads the folder with a Reader of its own, so the databases the station holds open are not
    // touched. The online state is what the item stands on; the result list is read afterwards for
    // its size.
    const std::string dir = Trim(w.input.config.Dir);
    if (dir.empty()) {
        w.Add(ReadinessItem::TimingFolder, false,
              ReadinessCheck::tr("složka není nastavena – vyberte ji tlačítkem se složkou"),
              u"no timing folder is set"_s);
        return;
    }
    timingdb::Reader reader;
    race::OnlineState state;
    // The same starting values as RaceState uses before its first read.
    state.event = "0";
    state.heat = "0";
    if (const orvana::Status read = reader.GetOnlineState(dir, state); !read) {
        // In the words the window uses when the station's reads keep failing.
        const timingdb::FolderCheck check = timingdb::CheckFolder(dir, state.event);
        if (check.problem != timingdb::FolderProblem::None) {
            const FolderWords words =
                FolderTroubleWords(check, dir, state.event, timingdb::kDefaultBusyTimeout.count());
            w.Add(ReadinessItem::TimingFolder, false, words.told,
                  u"%1 (%2)"_s.arg(words.english, Q(read.reason)));
            return;
        }
        // The folder looks complete although the read failed, so the reason of the read itself is
        // all there is to show.
        w.Add(ReadinessItem::TimingFolder, false,
              ReadinessCheck::tr("%1 – běží měřicí software a je to jeho datová složka?").arg(Q(read.reason)),
              u"the timing files in %1 cannot be read: %2"_s.arg(Q(dir), Q(read.reason)));
        return;
    }
    std::string label;
    w.codex = publish::CleanCodex(state.codex, label);
    const std::filesystem::path base = text::PathFromUtf8(timingdb::EventBaseName(dir, state.event));
    const QString eventFile = Q(base.filename()) + u".scdb"_s;
    const QString companion = Q(base.filename()) + u"Ex.scdb"_s;
    const QString facts =
        ReadinessCheck::tr("Online.scdb, %1 a %2 čitelné; závod %3 „%4“, kodex %5, kolo %6")
            .arg(eventFile, companion, Q(state.event), EventTitle(state), Q(label), Q(state.heat));
    const QString englishFacts = u"Online.scdb, %1 and %2 readable; event %3 \"%4\", codex %5, heat %6"_s.arg(
        eventFile, companion, Q(state.event), EventTitle(state), Q(label), Q(state.heat));
    // Kept before the result list is tried: if that fails, this item fails, but the account check
    // can still send the state.
    w.online = state;

    // The result list as the station would publish it now: its size tells
    // what the web's speed means for this event.
    race::ResultList list;
    if (const orvana::Status read = reader.GetResultList(state.heat, {}, list); !read) {
        w.Add(ReadinessItem::TimingFolder, false,
              ReadinessCheck::tr("%1; výsledky nelze přečíst (%2)").arg(facts, Q(read.reason)),
              u"%1; the result list cannot be read (%2)"_s.arg(englishFacts, Q(read.reason)));
        return;
    }
    // The same columns as in the station's settings, since they change how many bytes each row
    // takes.
    race::ListColumns columns;
    columns.nation = settings::IsOn(w.input.config.NAT);
    columns.club = settings::IsOn(w.input.config.CLUB);
    const auto document = publish::WriteResultRows(w.codex, list.results, columns);
    // Measured with the password put in, because that is the text that goes over the network. No
    // document, as before the first results, is kept as 0 and not as unset.
    w.resultListBytes = document ? document->With(w.input.password).size() : 0;
    w.Add(ReadinessItem::TimingFolder, true, facts, englishFacts);
}

// Picks one of three ways. With a link state given, the station's own link is reported and no
// connection is opened. If another process runs this install's station, the item is left
// unverified. Otherwise the port is tried directly.
void CheckTimingPc(Walk& w) {
    if (w.input.link) {
        const LinkState& link = *w.input.link;
        if (link.connected) {
            w.Add(ReadinessItem::TimingPc, true, ReadinessCheck::tr("připojeno (%1)").arg(link.address),
                  u"connected to the timing PC at %1"_s.arg(link.address));
        } else if (!link.wanted) {
            w.Add(ReadinessItem::TimingPc, false,
                  ReadinessCheck::tr("spojení není spuštěno – vyberte Chronyx adresář a stiskněte Uložit"),
                  u"the link to the timing PC is not started"_s);
        } else {
            // Without an address there was no attempt to name, so the reason stands alone.
            const QString where =
                link.address.isEmpty() ? link.reason : u"%1 – %2"_s.arg(link.address, link.reason);
            w.Add(
                ReadinessItem::TimingPc, false,
                ReadinessCheck::tr("nepřipojeno: %1 – běží měřicí software a je adresa správná?").arg(where),
                u"the link to the timing PC is down: %1"_s.arg(where));
        }
        return;
    }
    if (w.stationHolder) {
        // The timing PC keeps one link: a second one would push the station off.
        w.Add(ReadinessItem::TimingPc, false,
              ReadinessCheck::tr("neověřeno: spojení drží běžící stanice této instalace – spusťte kontrolu "
                                 "tlačítkem v jejím okně"),
              u"not tried: the running station of this install (process %1) holds the link"_s.arg(
                  *w.stationHolder));
        return;
    }
    const std::string host = Trim(w.input.config.IP);
    if (host.empty()) {
        w.Untried(ReadinessItem::TimingPc, ReadinessCheck::tr("adresa měřícího PC není zadána"),
                  u"no timing PC address"_s);
        return;
    }
    const QString address = u"%1:%2"_s.arg(Q(host)).arg(w.options.feedPort);
    QTcpSocket socket;
    // IPv4 only, as the link connects; closed at once, as soon as the port took it.
    socket.connectToHost(Q(host), w.options.feedPort, QIODevice::ReadOnly, QAbstractSocket::IPv4Protocol);
    // Blocks the calling thread for up to readinessStepMs, so the window's check has to run this
    // on its worker.
    if (socket.waitForConnected(w.options.readinessStepMs)) {
        socket.abort();
        w.Add(ReadinessItem::TimingPc, true, ReadinessCheck::tr("%1 přijímá spojení").arg(address),
              u"the timing PC takes connections at %1"_s.arg(address));
        return;
    }
    // A socket that is still busy or reports the timeout error got no answer in time. Any other
    // error was reported by the system, such as a refused connection, and is shown in its own
    // words.
    const bool timedOut = socket.state() != QAbstractSocket::UnconnectedState ||
                          socket.error() == QAbstractSocket::SocketTimeoutError;
    const QString reason =
        timedOut
            ? ReadinessCheck::tr("neodpovídá do %1 s").arg(Decimal(w.options.readinessStepMs / 1000.0, 1))
            : LinkDownReason(socket.error(), socket.errorString());
    const QString english =
        timedOut ? u"no answer within %1 ms"_s.arg(w.options.readinessStepMs) : socket.errorString();
    // Aborting resets the socket, so state and error had to be read before it.
    socket.abort();
    w.Add(ReadinessItem::TimingPc, false,
          ReadinessCheck::tr("%1 – %2 – běží měřicí software a je adresa správná?").arg(address, reason),
          u"the timing PC at %1 cannot be reached: %2"_s.arg(address, english));
}

// --- the web service ------------------------------------------------------------

QString FailureWords(publish::Failure failure) {
    // An otherwise blank outcome carries the failure, so that the wording is the one
    // OperatorReason gives for deliveries too.
    publish::Outcome outcome;
    outcome.failure = failure;
    return OperatorReason(outcome);
}

void CheckWeb(Walk& w) {
    // One GET of the version address answers for name, connection, certificate and version; a
    // second GET and a POST measure the speed. Wherever it stops early, the remaining items are
    // entered as untried, so that the report has all five web lines on every path.
    const QUrl url(Q(w.url));
    const QString host = url.host();
    const bool tls = url.scheme() == u"https"_s;
    // An explicit port in the URL wins; otherwise it is 443 for https and 80 for http.
    const int port = url.port(tls ? 443 : 80);
    if (host.isEmpty() || !(tls || url.scheme() == u"http"_s)) {
        w.Add(ReadinessItem::WebName, false,
              ReadinessCheck::tr("adresa serveru „%1“ není platná – opravte řádek URL v části [WEB]")
                  .arg(Q(w.url)),
              u"the web address \"%1\" is not an http(s) URL"_s.arg(Q(w.url)));
        for (auto item : {ReadinessItem::WebConnection, ReadinessItem::WebCertificate,
                          ReadinessItem::WebVersion, ReadinessItem::WebSpeed}) {
            w.Untried(item, ReadinessCheck::tr("adresa serveru není platná"), u"no valid web address"_s);
        }
        return;
    }
    // The path is joined on as it stands, so the base URL has to end with a slash: a base ending
    // in "/live/" gives "/live/file.php?get_version".
    const std::string versionUrl = w.url + "file.php?get_version";
    // One Connection serves all three exchanges. The later ones can then use the open connection,
    // and the measured round trip is free of name lookup and handshake.
    publish::Connection connection;
    const publish::GetAnswer first = connection.Get(versionUrl, w.transport, kMaxVersionAnswer);
    const publish::Failure failure = first.failure;
    const QString detail = Q(first.detail);
    // Without a reached address, as after a failed lookup, the host name stands in for it in the
    // messages.
    const QString address = first.timings.address.empty() ? host : Q(first.timings.address);

    // The name.
    const bool literal = !QHostAddress(host).isNull();
    // A timeout while connecting can also mean that the lookup took all the time. No address was
    // reached then, and if the host is not a literal address, the name is what failed.
    const bool nameFailed =
        failure == publish::Failure::HostNotFound ||
        (failure == publish::Failure::ConnectTimeout && first.timings.address.empty() && !literal);
    if (nameFailed) {
        w.Add(ReadinessItem::WebName, false,
              ReadinessCheck::tr("%1 nenalezen (%2) – je počítač připojen k internetu?")
                  .arg(host, FailureWords(failure)),
              u"%1 cannot be resolved: %2"_s.arg(host, detail));
        for (auto item : {ReadinessItem::WebConnection, ReadinessItem::WebCertificate,
                          ReadinessItem::WebVersion, ReadinessItem::WebSpeed}) {
            w.Untried(item, ReadinessCheck::tr("jméno serveru nenalezeno"), u"the name was not resolved"_s);
        }
        return;
    }
    if (literal) {
        w.Add(ReadinessItem::WebName, true, ReadinessCheck::tr("%1 je adresa, jméno se nehledá").arg(host),
              u"%1 is an address; no name to resolve"_s.arg(host));
    } else {
        w.Add(
            ReadinessItem::WebName, true,
            ReadinessCheck::tr("%1 → %2 (%3 ms)").arg(host, address, Milliseconds(first.timings.resolvedUs)),
            u"%1 resolved to %2 in %3 us"_s.arg(host, address).arg(first.timings.resolvedUs));
    }

    // The connection.
    if (failure == publish::Failure::Connect || failure == publish::Failure::ConnectTimeout) {
        w.Add(ReadinessItem::WebConnection, false,
              ReadinessCheck::tr("%1 port %2: %3 – funguje internet a nebrání firewall?")
                  .arg(address)
                  .arg(port)
                  .arg(FailureWords(failure)),
              u"no connection to %1 port %2: %3"_s.arg(address).arg(port).arg(detail));
        for (auto item :
             {ReadinessItem::WebCertificate, ReadinessItem::WebVersion, ReadinessItem::WebSpeed}) {
            w.Untried(item, ReadinessCheck::tr("spojení se serverem se nepodařilo"), u"no connection"_s);
        }
        return;
    }
    // The timings are points on one scale, so a phase is the difference of two: resolved at 12,000
    // us and connected at 40,000 us gives 28 ms for the connection.
    w.Add(ReadinessItem::WebConnection, true,
          ReadinessCheck::tr("%1 port %2, spojeno za %3 ms")
              .arg(address)
              .arg(port)
              .arg(Milliseconds(first.timings.connectedUs - first.timings.resolvedUs)),
          u"connected to %1 port %2 in %3 us"_s.arg(address).arg(port).arg(first.timings.connectedUs -
                                                                           first.timings.resolvedUs));

    // The certificate.
    const bool tlsFailed = failure == publish::Failure::Certificate || failure == publish::Failure::Tls;
    // Plain http fails this item but does not end the check: version and speed are still tried,
    // because the connection itself works.
    if (!tls) {
        w.Add(ReadinessItem::WebCertificate, false,
              ReadinessCheck::tr("spojení bez šifrování (http://) – heslo jde sítí čitelně; pro závod platí "
                                 "https://"),
              u"the web address is http://, not https://: nothing is encrypted"_s);
    } else if (failure == publish::Failure::Certificate) {
        w.Add(ReadinessItem::WebCertificate, false,
              ReadinessCheck::tr("certifikát serveru neplatný – zkontrolujte datum a čas tohoto počítače"),
              u"the server's certificate was rejected: %1"_s.arg(detail));
    } else if (failure == publish::Failure::Tls) {
        w.Add(ReadinessItem::WebCertificate, false,
              ReadinessCheck::tr("zabezpečené spojení selhalo – síť může spojení se serverem podvrhovat"),
              u"the TLS handshake failed: %1"_s.arg(detail));
    } else {
        // Tells which roots the certificate was checked against. With a CA bundle set in the
        // options, the certificate being accepted says nothing about the system's own roots.
        const QString roots = w.options.caBundle.empty()
                                  ? ReadinessCheck::tr("kořenové certifikáty systému")
                                  : ReadinessCheck::tr("certifikační autorita %1")
                                        .arg(Q(text::PathFromUtf8(w.options.caBundle).filename()));
        w.Add(ReadinessItem::WebCertificate, true, ReadinessCheck::tr("certifikát ověřen (%1)").arg(roots),
              u"the certificate is valid (checked against %1; TLS handshake in %2 us)"_s
                  .arg(w.options.caBundle.empty() ? u"the system's roots"_s : Q(w.options.caBundle))
                  .arg(first.timings.handshakeUs - first.timings.connectedUs));
    }
    if (tlsFailed) {
        for (auto item : {ReadinessItem::WebVersion, ReadinessItem::WebSpeed}) {
            w.Untried(item, ReadinessCheck::tr("zabezpečené spojení se nepodařilo"),
                      u"no secure connection"_s);
        }
        return;
    }
    // Reached only after name, connection and, for https, the handshake worked. CheckAccount
    // relies on it before it sends anything.
    w.connected = true;

    // The version check.
    if (!first.complete) {
        // The connection stood, but the answer did not arrive in full within its limits, so there
        // is nothing to parse and no round trip to compare with.
        w.Add(ReadinessItem::WebVersion, false,
              ReadinessCheck::tr("server na kontrolu verze neodpověděl (%1)").arg(FailureWords(failure)),
              u"file.php?get_version was not answered: %1"_s.arg(detail));
        w.Untried(ReadinessItem::WebSpeed, ReadinessCheck::tr("server neodpověděl"), u"no answer"_s);
        return;
    }
    w.version = update::ParseVersionAnswer(static_cast<int>(first.code), first.body, QLocale());
    // Cut at the first line break, or at 80 bytes if none comes earlier; find_first_of returns the
    // largest size_t when it finds none, so min picks 80. A cut at a byte count can split a
    // character, which is why the text goes through ValidUtf8.
    const std::string firstLine =
        text::ValidUtf8(first.body.substr(0, std::min(first.body.find_first_of("\r\n"), std::size_t{80})));
    // An answer that tells the station to stop is an answer as well. It passes here, and
    // CheckUpdate reports it.
    w.versionAnswered = w.version.valid || w.version.terminate;
    // The service was reached but something else came back, for example the login page of a guest
    // network, which can answer any address with a page of its own.
    if (!w.versionAnswered) {
        w.Add(ReadinessItem::WebVersion, false,
              ReadinessCheck::tr("odpověď není řádek verze (HTTP %1) – nechce síť přihlášení v prohlížeči?")
                  .arg(first.code),
              u"file.php?get_version answered %1 with \"%2\", not a version line"_s.arg(first.code)
                  .arg(Q(firstLine)));
        w.Untried(ReadinessItem::WebSpeed, ReadinessCheck::tr("kontrola verze neodpověděla"),
                  u"the version check was not answered"_s);
        return;
    }
    w.Add(ReadinessItem::WebVersion, true,
          ReadinessCheck::tr("odpověď „%1“ za %2 ms")
              .arg(Q(firstLine), Milliseconds(first.timings.firstByteUs - first.timings.requestUs)),
          u"file.php?get_version answered \"%1\" (HTTP %2)"_s.arg(Q(firstLine)).arg(first.code));

    // The speed: a round trip on the open connection, then a body of a
    // known size to the same address, which answers it alike.
    const publish::GetAnswer again = connection.Get(versionUrl, w.transport, kMaxVersionAnswer);
    // The first GET is not used for the round trip, since this second one finds the connection
    // already set up.
    if (!again.complete) {
        w.Add(ReadinessItem::WebSpeed, false,
              ReadinessCheck::tr("nezměřeno: server neodpověděl (%1)").arg(FailureWords(again.failure)),
              u"the round trip could not be measured: %1"_s.arg(Q(again.detail)));
        return;
    }
    // Time from sending the request to the first byte of the answer; the clamp keeps it from going
    // below zero.
    const std::int64_t roundTripUs =
        std::max<std::int64_t>(again.timings.firstByteUs - again.timings.requestUs, 0);
    std::string probe;
    probe.reserve(w.options.readinessProbeBytes);
    // Repeats the line and cuts the last copy, so that the body has exactly the wanted size. The
    // line has 46 bytes, so a probe of 100 bytes would be 46 + 46 + 8.
    while (probe.size() < w.options.readinessProbeBytes) {
        probe.append(kProbeLine.substr(0, w.options.readinessProbeBytes - probe.size()));
    }
    const publish::Outcome sent = connection.Post(versionUrl, probe, w.transport, "application/octet-stream");
    // The round trip is known even if the upload failed, so it is still shown, but the item fails.
    if (!sent.success) {
        w.Add(ReadinessItem::WebSpeed, false,
              ReadinessCheck::tr("odezva %1 ms; rychlost odesílání nezměřena (%2)")
                  .arg(Milliseconds(roundTripUs), Q(sent.caption)),
              u"round trip %1 us; the upload probe of %2 bytes got %3 (%4)"_s.arg(roundTripUs)
                  .arg(probe.size())
                  .arg(Q(sent.caption), Q(sent.detail)));
        return;
    }
    // What the body added to a bare round trip is its way up; at least a
    // millisecond, which is as fine as the measurement goes (the rate is
    // then "more than").
    const std::int64_t measuredUs = sent.timings.firstByteUs - sent.timings.requestUs - roundTripUs;
    const std::int64_t uploadUs = std::max<std::int64_t>(measuredUs, 1000);
    const double bitsPerSecond =
        static_cast<double>(probe.size()) * 8.0 * 1e6 / static_cast<double>(uploadUs);
    const QString rate =
        measuredUs < 1000 ? ReadinessCheck::tr("více než %1").arg(Rate(bitsPerSecond)) : Rate(bitsPerSecond);
    QString text = ReadinessCheck::tr("odezva %1 ms, odesílání %2").arg(Milliseconds(roundTripUs), rate);
    QString english = u"round trip %1 us, %2 bytes up in %3 us (%4 bit/s)"_s.arg(roundTripUs)
                          .arg(probe.size())
                          .arg(uploadUs)
                          .arg(qRound64(bitsPerSecond));
    // The estimate for one result list is a round trip plus its time on the way up. At 4 Mbit/s
    // and 30 ms, a list of 150,000 bytes takes 300 + 30 = 330 ms, shown as about 0.3 s.
    std::int64_t expectedUs = roundTripUs;
    if (w.resultListBytes && *w.resultListBytes > 0) {
        expectedUs +=
            static_cast<std::int64_t>(static_cast<double>(*w.resultListBytes) * 8.0 * 1e6 / bitsPerSecond);
        // The operator's figure does not go below 0.1 s, so a quick line does not read as 0.0 s.
        // The journal gets the plain milliseconds.
        text += ReadinessCheck::tr("; seznam %1 kB: ~%2 s na odeslání")
                    .arg(QLocale().toString(qRound64(static_cast<double>(*w.resultListBytes) / 1000.0)),
                         Decimal(std::max(static_cast<double>(expectedUs) / 1e6, 0.1), 1));
        english += u"; the result list of %1 bytes takes about %2 ms to send"_s.arg(*w.resultListBytes)
                       .arg(expectedUs / 1000);
    } else if (w.resultListBytes) {
        // Said only when the list was read and is empty; if it could not be read, the text leaves
        // the list out altogether.
        text += ReadinessCheck::tr("; seznam výsledků je zatím prázdný");
    }
    // The limit is in milliseconds and the estimate in microseconds. Without a list the estimate
    // is the round trip alone. A slow line fails the item although the measurement itself worked.
    const bool slow = expectedUs > static_cast<std::int64_t>(w.options.readinessSlowListMs) * 1000;
    if (slow) {
        text +=
            ReadinessCheck::tr(" – pomalé připojení: výsledky se na web dostanou pozdě; zkuste jinou síť");
        english += u"; slower than %1 ms"_s.arg(w.options.readinessSlowListMs);
    }
    w.Add(ReadinessItem::WebSpeed, !slow, text, english);
}

void CheckAccount(Walk& w) {
    // Without the wish to publish there is no line at all, neither passed nor failed, and
    // accountChecked stays false so that the report's text can say so.
    if (!w.input.publishOnline) {
        return;
    }
    // Set before the attempts below: it tells that the item was asked for, not that the account
    // was accepted.
    w.report.accountChecked = true;
    const QString user = Q(w.input.config.User);
    if (!w.online) {
        w.Untried(ReadinessItem::Account, ReadinessCheck::tr("stav závodu nelze přečíst ze složky měření"),
                  u"the online state cannot be read"_s);
        return;
    }
    if (publish::IsBlankPassword(w.input.password)) {
        w.Add(ReadinessItem::Account, false,
              ReadinessCheck::tr("chybí heslo – zadejte ho a stiskněte Uložit"), u"no password"_s);
        return;
    }
    if (!w.connected) {
        w.Untried(ReadinessItem::Account, ReadinessCheck::tr("server nedostupný"),
                  u"the web service cannot be reached"_s);
        return;
    }
    // The password and the user ID can be proved only by a real exchange, so the current online
    // state is sent, which is what the station publishes in any case.
    auto document = publish::WriteOnline(*w.online, w.codex);
    if (!document) {
        w.Add(ReadinessItem::Account, false,
              ReadinessCheck::tr("stav závodu nelze odeslat: závod nebo kolo není číslo"),
              u"the online state cannot be written: the event or the heat is not a number"_s);
        return;
    }
    // Inside the station the hook takes the document through the publisher; without a hook it is
    // posted from here. Only one branch runs, so moving the document in the first does not harm
    // the second.
    const publish::Outcome outcome =
        w.hooks.publishOnline ? w.hooks.publishOnline(std::move(*document))
                              : publish::PostWire(w.url, w.input.config.User, w.input.password, "online",
                                                  document->With(w.input.password), w.transport);
    if (outcome.success) {
        w.Add(ReadinessItem::Account, true,
              ReadinessCheck::tr("server přijal ID %1 a heslo (odeslán stav závodu: závod %2, kolo %3)")
                  .arg(user, Q(w.online->event), Q(w.online->heat)),
              u"the web service accepted user %1 (the online state of event %2, heat %3 was published)"_s.arg(
                  user, Q(w.online->event), Q(w.online->heat)));
    } else if (outcome.code == 401 || outcome.code == 403) {
        // HTTP codes 401 and 403 mean that the credentials were refused, which the operator can
        // mend in the window. Any other failure leaves open whether the account is right.
        w.Add(ReadinessItem::Account, false,
              ReadinessCheck::tr("server odmítl ID %1 nebo heslo (%2) – opravte je a stiskněte Uložit")
                  .arg(user)
                  .arg(outcome.code),
              u"the web service refused user %1 or the password: %2"_s.arg(user, Q(outcome.caption)));
    } else {
        w.Add(ReadinessItem::Account, false,
              ReadinessCheck::tr("stav závodu nepřijat: %1").arg(OperatorReason(outcome)),
              u"the online state was not accepted: %1 %2"_s.arg(Q(outcome.caption), Q(outcome.detail)));
    }
}

// --- this computer -------------------------------------------------------------

void CheckDataFolder(Walk& w) {
    // The folder is that of the outbox file. It is created if it does not exist yet, since mkpath
    // also succeeds for a folder that is already there.
    const std::filesystem::path folder = OutboxFilePath(w.options).parent_path();
    const QString name = Q(folder);
    const QString path = QString::fromStdU16String(folder.u16string());
    QString problem;
    if (!QDir().mkpath(path)) {
        problem = ReadinessCheck::tr("složku nelze vytvořit");
    } else {
        // A file written there as the outbox would be, and removed again.
        QTemporaryFile probe(path + u"/orvana-check-XXXXXX"_s);
        const QByteArray bytes(4096, 'x');
        // The flush matters: a QFile buffers what is written, so a full disk may show only when
        // the bytes are really handed to the system. The temporary file goes when `probe` leaves
        // its scope.
        if (!probe.open() || probe.write(bytes) != bytes.size() || !probe.flush()) {
            problem = probe.errorString();
        }
    }
    if (!problem.isEmpty()) {
        w.Add(ReadinessItem::DataFolder, false,
              ReadinessCheck::tr("do %1 nelze zapisovat (%2) – neodeslané dokumenty by se neuložily")
                  .arg(name, problem),
              u"the data folder %1 cannot be written: %2"_s.arg(name, problem));
        return;
    }
    const QStorageInfo storage(path);
    // QStorageInfo reports -1 when it cannot tell; the clamp makes that 0, which then counts as
    // too little space instead of turning into a huge unsigned number.
    const auto available = static_cast<std::uint64_t>(std::max<qint64>(storage.bytesAvailable(), 0));
    if (available < w.options.readinessMinFreeBytes) {
        w.Add(ReadinessItem::DataFolder, false,
              ReadinessCheck::tr("%1: volno jen %2 – uvolněte místo na disku").arg(name, Space(available)),
              u"the data folder %1 has %2 bytes free, less than %3"_s.arg(name).arg(available).arg(
                  w.options.readinessMinFreeBytes));
        return;
    }
    w.Add(ReadinessItem::DataFolder, true,
          ReadinessCheck::tr("%1: zápis v pořádku, volno %2").arg(name, Space(available)),
          u"the data folder %1 is writable, %2 bytes free"_s.arg(name).arg(available));
}

void LookForOtherStations(Walk& w) {
    // Inside the station its own locks are its own.
    const qint64 own = QCoreApplication::applicationPid();
    const auto other = [&w, own](std::optional<qint64> holder) {
        return holder && !(w.input.link && *holder == own) ? holder : std::nullopt;
    };
    w.stationHolder = other(LockHolder(NamesOfInstall(w.input.settingsFile).lockFile));
    std::filesystem::path outboxLock = OutboxFilePath(w.options);
    // Appends to the file name itself; the / operator would make a path inside the outbox file
    // instead.
    outboxLock += ".lock";
    w.outboxHolder = other(LockHolder(outboxLock));
}

void CheckOtherStations(Walk& w) {
    // The two locks are independent. A station of this same install can hold both and then gives
    // two messages, while a station of another install can share the outbox alone.
    QStringList found;
    QStringList english;
    if (w.stationHolder) {
        found << ReadinessCheck::tr(
                     "stanice této instalace už běží (proces %1) – kontrolu spusťte tlačítkem v "
                     "jejím okně")
                     .arg(*w.stationHolder);
        english << u"the station of this install runs (process %1)"_s.arg(*w.stationHolder);
    }
    if (w.outboxHolder) {
        const QString outbox = Q(OutboxFilePath(w.options));
        found << ReadinessCheck::tr("jiná stanice (proces %1) zapisuje do stejného souboru neodeslaných "
                                    "dokumentů %2 – nechte běžet jen jednu")
                     .arg(QString::number(*w.outboxHolder), outbox);
        english << u"another station (process %1) holds the outbox %2"_s.arg(*w.outboxHolder).arg(outbox);
    }
    if (found.isEmpty()) {
        w.Add(ReadinessItem::OtherStation, true, ReadinessCheck::tr("žádná jiná stanice neběží"),
              u"no other station runs"_s);
        return;
    }
    w.Add(ReadinessItem::OtherStation, false, found.join(u"; "_s), english.join(u"; "_s));
}

void CheckUpdate(Walk& w) {
    // Rests on the answer CheckWeb got and asks the service nothing itself.
    if (!w.versionAnswered) {
        w.Untried(ReadinessItem::Update, ReadinessCheck::tr("kontrola verze neodpověděla"),
                  u"the version check was not answered"_s);
        return;
    }
    const std::string own = update::GetProgramVersion(true);
    const update::VersionAnswer& answer = w.version;
    // The run switch comes before any offer: a station that is not allowed to run fails for that
    // reason, whatever version is offered.
    if (answer.terminate || answer.runSwitch != "on") {
        w.Add(ReadinessItem::Update, false,
              ReadinessCheck::tr("server stanici nedovoluje běžet (přepínač „%1“)").arg(Q(answer.runSwitch)),
              u"the version answer's run switch is \"%1\""_s.arg(Q(answer.runSwitch)));
        return;
    }
    // Asks the same question as the start-up does, so the check and the start-up agree on what
    // counts as an offered update.
    if (update::OfferAtStartup(answer, own)) {
        w.Add(ReadinessItem::Update, false,
              ReadinessCheck::tr("nabízena verze %1 %2 – aktualizujte před závodem tlačítkem nahoře v okně")
                  .arg(Q(answer.version), Q(answer.sizeText)),
              u"version %1 is offered (this is %2)"_s.arg(Q(answer.version), Q(own)));
        return;
    }
    w.Add(ReadinessItem::Update, true, ReadinessCheck::tr("verze %1 je aktuální").arg(Q(own)),
          u"version %1 is the one offered"_s.arg(Q(own)));
}

} // namespace

bool ReadinessReport::Passed() const {
    // all_of is true for an empty range, so the first condition is needed: a walk cancelled before
    // its first line has not passed.
    return !lines.empty() &&
           std::all_of(lines.begin(), lines.end(), [](const ReadinessLine& line) { return line.passed; });
}

ReadinessReport CheckReadiness(const ReadinessInput& input, const EngineOptions& options,
                               const ReadinessHooks& hooks) {
    // Fills the Walk and runs the steps in order. A full walk gives 13 lines, or 12 without the
    // account. One that is cancelled returns the lines gathered until then.
    Walk w(input, options, hooks);
    w.report.at = QDateTime::currentDateTime();
    w.report.version = Q(update::GetProgramVersion(true));
    w.report.settingsFile = Q(input.settingsFile);
    // A URL in the settings takes the place of the built-in one, just for this walk.
    w.url = input.config.URL.empty() ? options.serverUrl : input.config.URL;
    // Connecting, waiting for the answer and reading its body get one step each, and the whole
    // exchange two. With a step of 5000 ms, an exchange ends after 10,000 ms at the latest.
    w.transport.connectTimeoutMs = options.readinessStepMs;
    w.transport.answerTimeoutMs = options.readinessStepMs;
    w.transport.answerBodyMs = options.readinessStepMs;
    w.transport.exchangeTimeoutMs = 2L * options.readinessStepMs;
    w.transport.caBundle = options.caBundle;
    // The loop below looks at the flag between steps; handing it to the transport as well lets a
    // web exchange under way see it.
    w.transport.cancel = hooks.cancel;

    // Has to run before the steps: the timing-PC check asks for the station's holder, long before
    // the item on other stations gets its line.
    LookForOtherStations(w);
    // The order carries the dependencies: the folder before the web for the list's size, and the
    // web before account and update, which use its connection result and version answer.
    for (const auto step : {CheckSettings, CheckRehearsal, CheckTimingFolder, CheckTimingPc, CheckWeb,
                            CheckAccount, CheckDataFolder, CheckOtherStations, CheckUpdate}) {
        if (w.Cancelled()) {
            break;
        }
        step(w);
    }
    // The report is a member of a local, which a return statement does not move by itself; without
    // std::move all lines would be copied.
    return std::move(w.report);
}

// The titles go through the context of ReadinessCheck, like the other texts here, although this is
// a free function. An unknown value gives an empty title.
QString ReadinessTitle(ReadinessItem item) {
    switch (item) {
    case ReadinessItem::Settings:
        return ReadinessCheck::tr("Nastavení");
    case ReadinessItem::Rehearsal:
        return ReadinessCheck::tr("Adresa serveru");
    case ReadinessItem::TimingFolder:
        return ReadinessCheck::tr("Složka měření");
    case ReadinessItem::TimingPc:
        return ReadinessCheck::tr("Měřící PC");
    case ReadinessItem::WebName:
        return ReadinessCheck::tr("Server: jméno");
    case ReadinessItem::WebConnection:
        return ReadinessCheck::tr("Server: spojení");
    case ReadinessItem::WebCertificate:
        return ReadinessCheck::tr("Server: certifikát");
    case ReadinessItem::WebVersion:
        return ReadinessCheck::tr("Server: kontrola verze");
    case ReadinessItem::WebSpeed:
        return ReadinessCheck::tr("Server: rychlost");
    case ReadinessItem::Account:
        return ReadinessCheck::tr("Účet");
    case ReadinessItem::DataFolder:
        return ReadinessCheck::tr("Datová složka");
    case ReadinessItem::OtherStation:
        return ReadinessCheck::tr("Jiná stanice");
    case ReadinessItem::Update:
        return ReadinessCheck::tr("Aktualizace");
    }
    return {};
}

QString ReadinessMark(bool passed) {
    return passed ? ReadinessCheck::tr("OK") : ReadinessCheck::tr("CHYBA");
}

QString ReadinessText(const ReadinessLine& line) {
    return u"%1: %2"_s.arg(ReadinessTitle(line.item), line.text);
}

QString ReadinessSummary(const ReadinessReport& report) {
    // An empty report does not pass and so reads as 0 of 0 items failed.
    const auto failed = std::count_if(report.lines.begin(), report.lines.end(),
                                      [](const ReadinessLine& line) { return !line.passed; });
    if (report.Passed()) {
        return ReadinessCheck::tr("Vše připraveno (položek: %1)").arg(report.lines.size());
    }
    return ReadinessCheck::tr("Neprošlo %1 z %2 položek").arg(failed).arg(report.lines.size());
}

QString ReadinessReportText(const ReadinessReport& report) {
    QString text = ReadinessCheck::tr("Kontrola před závodem – Orvana Ruru %1 – %2")
                       .arg(report.version, report.at.toString(u"yyyy-MM-dd HH:mm:ss"_s)) +
                   u"\n"_s + ReadinessCheck::tr("Soubor nastavení: %1").arg(report.settingsFile) + u"\n\n"_s;
    // The marks are translated, so the width of the column comes from the longer of the two: "OK"
    // is filled up to the five characters of "CHYBA", and the texts line up.
    const qsizetype width = std::max(ReadinessMark(true).size(), ReadinessMark(false).size());
    for (const ReadinessLine& line : report.lines) {
        text += ReadinessMark(line.passed).leftJustified(width) + u"  "_s + ReadinessText(line) + u"\n"_s;
    }
    text += u"\n"_s + ReadinessSummary(report) + u"\n"_s;
    // Reminds the reader that a report without failures says nothing about user ID and password
    // when the account item was not asked for.
    if (!report.accountChecked) {
        text += ReadinessCheck::tr("Účet nebyl ověřen: ověří ho tlačítko Kontrola před závodem nebo "
                                   "orvana_ruru --check --publish-online (odešle stav závodu).") +
                u"\n"_s;
    }
    return text;
}

// Writes each line at a level that fits its result, so a filter for warnings shows the failed
// items, and closes with the summary. Every entry pairs the operator's text with the English one.
void JournalReadiness(const ReadinessReport& report) {
    for (const ReadinessLine& line : report.lines) {
        const QString shown = ReadinessCheck::tr("Kontrola před závodem: %1 %2")
                                  .arg(ReadinessMark(line.passed), ReadinessText(line));
        const QString english =
            u"pre-race check, %1 %2: %3"_s.arg(QString::fromLatin1(EnglishName(line.item)),
                                               line.passed ? u"passed"_s : u"FAILED"_s, line.english);
        if (line.passed) {
            qCInfo(lcCheck).noquote() << OperatorLine(shown, english);
        } else {
            qCWarning(lcCheck).noquote() << OperatorLine(shown, english);
        }
    }
    const QString summary = ReadinessCheck::tr("Kontrola před závodem: %1").arg(ReadinessSummary(report));
    const auto failed = std::count_if(report.lines.begin(), report.lines.end(),
                                      [](const ReadinessLine& line) { return !line.passed; });
    const QString english = u"pre-race check: %1 of %2 items failed"_s.arg(failed).arg(report.lines.size());
    if (report.Passed()) {
        qCInfo(lcCheck).noquote() << OperatorLine(summary, english);
    } else {
        qCWarning(lcCheck).noquote() << OperatorLine(summary, english);
    }
}

// --- the check from the station's window ----------------------------------------

ReadinessCheck::ReadinessCheck(EngineOptions options, TimingLink& link, const SettingsEditor& editor,
                               Publisher& publisher, QObject* parent)
    : QObject(parent), options_(std::move(options)), link_(link), editor_(editor), publisher_(publisher) {
    // The signals are emitted on the worker thread and reach receivers on other threads through a
    // queue, which needs both types registered to copy them.
    qRegisterMetaType<ReadinessLine>();
    qRegisterMetaType<ReadinessReport>();
}

ReadinessCheck::~ReadinessCheck() {
    // The flag has to be set before the wait: it ends the walk between steps and the wait in
    // PublishOnline, which looks at it every 100 ms. The worker uses members of this object, so
    // the object must not go before the thread has ended.
    cancel_ = true;
    if (worker_ != nullptr) {
        worker_->wait();
        delete worker_;
    }
}

void ReadinessCheck::Run() {
    // One check at a time: a second request during a run is dropped. The pointer turns null again
    // in the slot connected below.
    if (worker_ != nullptr) {
        return;
    }
    // Can be reset here because no worker is running that might still have to see the old value.
    cancel_ = false;
    // Everything taken from the editor and the link is copied here, on the caller's thread, so the
    // worker does not read them while the operator changes something.
    ReadinessInput input;
    input.config = editor_.Config();
    input.password = editor_.Password();
    input.settingsFile = editor_.File();
    LinkState state;
    state.wanted = link_.ReconnectArmed();
    state.connected = link_.TimingConnected();
    // A connected link is named by address and feed port from the settings; a link that is down by
    // the address it last failed at.
    state.address = state.connected ? u"%1:%2"_s.arg(Q(Trim(editor_.Config().IP))).arg(options_.feedPort)
                                    : link_.LastDownAddress();
    state.reason = link_.LastDownReason();
    input.link = state;
    input.publishOnline = true;

    // The account is fixed at the start. The hook captures it by value, so entries saved during
    // the check do not mix with those being checked.
    const Account account = editor_.CurrentAccount();
    ReadinessHooks hooks;
    hooks.lineDone = [this](const ReadinessLine& line) { Q_EMIT lineDone(line); };
    hooks.publishOnline = [this, account](publish::WireDocument document) {
        return PublishOnline(std::move(document), account.url, account.user, account.password);
    };
    // Points to a member, which stays valid for the worker because the destructor waits for it.
    hooks.cancel = &cancel_;
    qCInfo(lcCheck) << "pre-race check, as the operator asked";
    Q_EMIT started();
    // The function runs once start() is called. Input and hooks are moved into it, so they live as
    // long as the thread's work.
    worker_ = QThread::create([this, input = std::move(input), hooks = std::move(hooks)] {
        const ReadinessReport report = CheckReadiness(input, options_, hooks);
        // A cancelled walk is incomplete, so it is neither written to the journal nor reported as
        // finished.
        if (!cancel_) {
            JournalReadiness(report);
            Q_EMIT finished(report);
        }
    });
    worker_->setObjectName(u"readiness"_s);
    // With `this` as the context, the slot runs on this object's thread, so worker_ is changed
    // there alone. The report's own signal is emitted before the thread ends, so a Run() called
    // straight from its handler can still find the old worker and do nothing.
    connect(worker_, &QThread::finished, this, [this] {
        worker_->deleteLater();
        worker_ = nullptr;
    });
    worker_->start();
}

publish::Outcome ReadinessCheck::PublishOnline(publish::WireDocument document, const std::string& url,
                                               const std::string& user, const std::string& password) {
    // The courier's verdict on the next "online" document it delivers: this
    // one, or one the station made meanwhile, which tells the same.
    struct Heard {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<QString> caption;
    };
    // Shared between this function and the slot, which may still be running on another thread when
    // this function returns.
    const auto verdict = std::make_shared<Heard>();
    // Connected before Send, or a quick delivery could give its verdict unheard. Without a context
    // object the slot runs directly on the emitting thread, hence the mutex.
    const QMetaObject::Connection watch =
        QObject::connect(&publisher_.Deliveries(), &Courier::published,
                         [verdict](const QString& endpoint, const QString& caption) {
                             if (endpoint == u"online"_s) {
                                 const std::lock_guard lock(verdict->mutex);
                                 // The first verdict is kept; later online documents do not
                                 // replace it.
                                 if (!verdict->caption) {
                                     verdict->caption = caption;
                                 }
                                 verdict->arrived.notify_all();
                             }
                         });
    publish::Outcome outcome;
    if (!publisher_.Send(Account{url, user, password}, std::move(document), publish::Endpoint::Online)) {
        QObject::disconnect(watch);
        return outcome; // a blank password: nothing was sent
    }
    outcome.sent = true;
    // Two steps, the same limit the walk sets for a whole exchange.
    const auto bound = std::chrono::milliseconds(2L * options_.readinessStepMs);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(verdict->mutex);
    while (!verdict->caption && !cancel_ && std::chrono::steady_clock::now() < deadline) {
        // Waits in short slices because nothing wakes it on cancellation. The loop's condition
        // also covers wake-ups without a verdict.
        verdict->arrived.wait_for(lock, std::chrono::milliseconds(100));
    }
    const std::optional<QString> caption = verdict->caption;
    lock.unlock();
    QObject::disconnect(watch);
    if (!caption) {
        // Also reached on cancellation. The code keeps CheckAccount away from its branch for a
        // refused password, since no answer is no proof against the account. The document itself
        // has been taken over for delivery and is not called back.
        outcome.code = 500;
        outcome.failure = publish::Failure::AnswerTimeout;
        outcome.detail = "no verdict on the online document within " + std::to_string(bound.count()) + " ms";
        return outcome;
    }
    outcome.caption = caption->toStdString();
    outcome.success = *caption == u"OK"_s;
    // A failed caption starts with its code, so "401 Unauthorized" gives 401 and leads
    // CheckAccount to the refused account. A first word that is no number gives 0.
    outcome.code = outcome.success ? 200 : caption->section(u' ', 0, 0).toLong();
    return outcome;
}

} // namespace station
