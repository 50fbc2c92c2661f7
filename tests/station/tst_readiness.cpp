// The check before the race against real parts: timing files written by the
// fixture, a listening socket as the timing PC, an HTTPS service on loopback
// with a certificate authority of the test's own, real folders and real lock
// files. Every item once green (a station ready for the race) and, case by
// case, red.
#include "http_server.h"
#include "slow_link.h"
#include "station/instance.h"
#include "station/journal.h"
#include "station/readiness.h"
#include "test_certs.h"
#include "testmain.h"
#include "testpaths.h"
#include "timing_fixture.h"
#include "update/version.h"

#include <QDebug>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using station::ReadinessItem;
using station::ReadinessLine;
using station::ReadinessReport;
using testsupport::RecordingServer;
using testsupport::ScriptedAnswer;
using testsupport::TimingFiles;

namespace {

// An answer for SetAnswer. The status defaults to 200, so a case names one only when the service
// is to refuse, as with 401, 404 or 500.
ScriptedAnswer Text(std::string body, int status = 200) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

std::string OwnVersionLine() {
    return update::GetProgramVersion(true) + ";2500000;on";
}

// A station ready for the race: its settings, its timing folder with a small
// race, the timing PC listening, the web service over HTTPS answering the
// version check with the station's own version and taking every document.
struct Bench {
    // Declared first and so destroyed last: the timing files and the paths in options and input
    // lie below this folder, and the servers are gone before it is removed.
    QTemporaryDir dir;
    // Borrowed, not owned. The certificate files must outlive the bench, which they do as the test
    // class holds them from initTestCase to cleanupTestCase.
    const testsupport::TestCertificates& certificates;
    std::unique_ptr<RecordingServer> web;
    QTcpServer timingPc;
    // Optional because the files are written in the constructor's body. A red case asks it for a
    // file's path in order to delete that file.
    std::optional<TimingFiles> files;
    station::EngineOptions options;
    station::ReadinessInput input;

    // `authority`: one for every test of the class, made once, as a race PC has its roots.
    explicit Bench(const testsupport::TestCertificates& authority,
                   const testsupport::TimingRace& race = testsupport::SmallRace())
        : certificates(authority) {
        // Sets both the URL in the input and the one in the options, so the bench has a web
        // address before anything else is filled in.
        ServeWith(&certificates.Server());
        // Port 0 lets the system pick a free port, so benches never compete for a fixed one. The
        // real number is known only after listen(), which is why feedPort is read below this line.
        timingPc.listen(QHostAddress::LocalHost, 0);
        files.emplace(TimingFiles::Write(Path() / "chronyx", race));
        options.caBundle = testsupport::PathUtf8(certificates.CaBundle());
        options.feedPort = timingPc.serverPort();
        // The data folder is not created here. A case that puts a lock file into it has to make
        // the folder first, as HeldLock does.
        options.outboxFile = Path() / "data" / "outbox.json";
        options.readinessStepMs = 2000;
        options.readinessProbeBytes = 16 * 1024;
        // One byte, so that the free space of the machine running the tests does not decide the
        // result. The "disk nearly full" case raises it beyond what a disk has.
        options.readinessMinFreeBytes = 1;
        input.config.User = "123";
        input.config.Dir = testsupport::PathUtf8(Path() / "chronyx");
        // The same loopback address that timingPc listens on; together with feedPort it leads the
        // check to that socket.
        input.config.IP = "127.0.0.1";
        input.password = "heslo";
        // Only a path, no file is written. The install's lock file name is derived from it in
        // anotherStation.
        input.settingsFile = Path() / "orvana_ruru.ini";
        // Asks for the account item. Without it the report has no such line and the online state
        // is not sent, see accountOnlyWhenAsked.
        input.publishOnline = true;
    }

    std::filesystem::path Path() const { return testsupport::PathOf(dir); }

    // Serves the web service with another certificate (or plain HTTP, with none).
    void ServeWith(const testsupport::CertificateFiles* certificate) {
        // The new server is built before the old one is destroyed, and it listens at an address of
        // its own. Answers set on the old server and the requests it recorded go with it, so a
        // case must call this before its own SetAnswer.
        web = certificate != nullptr
                  ? std::make_unique<RecordingServer>(certificate->certificate, certificate->privateKey)
                  : std::make_unique<RecordingServer>();
        web->SetAnswer("/file.php", Text(OwnVersionLine()));
        // Both addresses are renewed together since the server has changed. They have to agree for
        // a ready station: the "rehearsal address" case changes serverUrl alone and its item goes
        // red.
        input.config.URL = testsupport::TrustedUrl(web->BaseUrl()) + "/";
        options.serverUrl = input.config.URL;
    }

    // Reads input and options as they are at the call, so a test makes its changes to the bench
    // first and runs the check afterwards.
    ReadinessReport Run() const { return station::CheckReadiness(input, options); }
};

// The pointer leads into the report's own list, so it is valid only as long as the report lives
// and is unchanged. Null means the report has no line for the item, which is a valid outcome for
// Account when it was not asked for.
const ReadinessLine* Line(const ReadinessReport& report, ReadinessItem item) {
    for (const ReadinessLine& line : report.lines) {
        if (line.item == item) {
            return &line;
        }
    }
    return nullptr;
}

QString Lines(const ReadinessReport& report) {
    return station::ReadinessReportText(report);
}

// The English detail of the lines that did not pass, for a failure's message.
QString ReadinessDetails(const ReadinessReport& report) {
    QStringList details;
    for (const ReadinessLine& line : report.lines) {
        if (!line.passed) {
            details << line.english;
        }
    }
    return details.join(u"\n"_s);
}

// A lock file held by this process, as another station's would be.
struct HeldLock {
    // Constructing the QLockFile touches no file; tryLock does, and it fails if the folder is
    // missing, hence mkpath in between. A test must look at held before it relies on the lock,
    // which is released when this object is destroyed.
    explicit HeldLock(const std::filesystem::path& file) : lock(testsupport::ToQString(file)) {
        QDir().mkpath(testsupport::ToQString(file.parent_path()));
        // Zero means the lock never counts as stale because of its age, however long the check
        // takes.
        lock.setStaleLockTime(0);
        // Zero milliseconds: one attempt without waiting.
        held = lock.tryLock(0);
    }
    QLockFile lock;
    bool held = false;
};

// One red case: what is changed in a ready station, which item goes red, and
// a word of what the operator reads.
struct RedCase {
    // Names the data row, so it appears in the test's output when the case fails.
    const char* name;
    // Runs on a finished, ready Bench before the check. It should spoil one thing only, so that
    // the red item can be put down to it.
    std::function<void(Bench&)> change;
    ReadinessItem item;
    // Looked for in the Czech text of the line, not in its English detail. Part of a sentence is
    // enough, but the letters must match exactly, case included.
    QString said;
};

// Built once and returned by reference, so an index handed out by itemGoesRed_data means the same
// case in itemGoesRed. A new case needs just an entry here.
const std::vector<RedCase>& RedCases() {
    static const std::vector<RedCase> cases = {
        {"no user ID", [](Bench& b) { b.input.config.User.clear(); }, ReadinessItem::Settings,
         u"chybí ID uživatele"_s},
        {"blank password", [](Bench& b) { b.input.password = "   "; }, ReadinessItem::Settings,
         u"chybí heslo"_s},
        {"timing PC by name", [](Bench& b) { b.input.config.IP = "timing-pc"; }, ReadinessItem::Settings,
         u"není IP adresa"_s},
        {"rehearsal address", [](Bench& b) { b.options.serverUrl = station::EngineOptions().serverUrl; },
         ReadinessItem::Rehearsal, u"zkušební adresa "_s},
        {"no timing folder",
         [](Bench& b) { b.input.config.Dir = testsupport::PathUtf8(b.Path() / "nowhere"); },
         ReadinessItem::TimingFolder, u"neexistuje"_s},
        {"no Online.scdb",
         [](Bench& b) { std::filesystem::remove(b.files->Path(TimingFiles::File::Online)); },
         ReadinessItem::TimingFolder, u"Online.scdb"_s},
        {"no companion file",
         [](Bench& b) { std::filesystem::remove(b.files->Path(TimingFiles::File::Companion)); },
         ReadinessItem::TimingFolder, u"Event007Ex.scdb"_s},
        {"timing PC refuses",
         [](Bench& b) {
             // The bench's own listener stays open, but the check is now sent to a port that
             // refuses.
             b.options.feedPort = static_cast<std::uint16_t>(testsupport::RefusingLoopbackPort());
         },
         ReadinessItem::TimingPc, u"spojení odmítnuto"_s},
        {"the station's link is down",
         [](Bench& b) {
             // The flags read as started and connected: this one is started but not connected, and
             // the default LinkState in the next case is not started. Port 5409 is not the bench's
             // feedPort, so finding it in the text shows that the words come from the link's
             // state.
             b.input.link = station::LinkState{true, false, u"127.0.0.1:5409"_s, u"spojení odmítnuto"_s};
         },
         ReadinessItem::TimingPc, u"nepřipojeno: 127.0.0.1:5409 – spojení odmítnuto"_s},
        {"the station's link is not started", [](Bench& b) { b.input.link = station::LinkState{}; },
         ReadinessItem::TimingPc, u"není spuštěno"_s},
        {"not a web address", [](Bench& b) { b.input.config.URL = "ftp://127.0.0.1/"; },
         ReadinessItem::WebName, u"není platná"_s},
        {"server name unknown", [](Bench& b) { b.input.config.URL = "https://name.invalid/"; },
         ReadinessItem::WebName, u"name.invalid nenalezen"_s},
        {"server refuses",
         [](Bench& b) {
             // An address in digits needs no name lookup, so the failure belongs to the connection
             // and not to the name.
             b.input.config.URL =
                 "https://127.0.0.1:" + std::to_string(testsupport::RefusingLoopbackPort()) + "/";
         },
         ReadinessItem::WebConnection, u"spojení odmítnuto"_s},
        {"self-signed certificate", [](Bench& b) { b.ServeWith(&b.certificates.SelfSigned()); },
         ReadinessItem::WebCertificate, u"certifikát serveru neplatný"_s},
        {"certificate of another host", [](Bench& b) { b.ServeWith(&b.certificates.WrongHost()); },
         ReadinessItem::WebCertificate, u"certifikát serveru neplatný"_s},
        {"plain HTTP", [](Bench& b) { b.ServeWith(nullptr); }, ReadinessItem::WebCertificate, u"http://"_s},
        {"a login page for the version",
         [](Bench& b) { b.web->SetAnswer("/file.php", Text("<html>Přihlaste se k Wi-Fi</html>")); },
         ReadinessItem::WebVersion, u"není řádek verze (HTTP 200)"_s},
        {"no version at all", [](Bench& b) { b.web->SetAnswer("/file.php", Text("not found", 404)); },
         ReadinessItem::WebVersion, u"HTTP 404"_s},
        {"slow for this list", [](Bench& b) { b.options.readinessSlowListMs = 0; }, ReadinessItem::WebSpeed,
         u"pomalé připojení"_s},
        {"account refused", [](Bench& b) { b.web->SetAnswer("/123/online", Text("", 401)); },
         ReadinessItem::Account, u"server odmítl ID 123 nebo heslo (401)"_s},
        {"account refused for another reason",
         [](Bench& b) { b.web->SetAnswer("/123/online", Text("", 500)); }, ReadinessItem::Account,
         u"stav závodu nepřijat"_s},
        {"data folder is a file",
         [](Bench& b) {
             // A plain file stands where the data folder should be. No folder can be made at that
             // path, so the outbox cannot be written there, whatever rights the test runs with.
             testsupport::WriteBytes(b.Path() / "file", "x");
             b.options.outboxFile = b.Path() / "file" / "outbox.json";
         },
         ReadinessItem::DataFolder, u"nelze zapisovat"_s},
        {"disk nearly full", [](Bench& b) { b.options.readinessMinFreeBytes = 1'000'000'000'000'000'000ULL; },
         ReadinessItem::DataFolder, u"volno jen"_s},
        {"an update offered", [](Bench& b) { b.web->SetAnswer("/file.php", Text("99.0.0.0;2500000;on")); },
         ReadinessItem::Update, u"nabízena verze 99.0.0.0 (2"_s},
        {"the run switch off",
         [](Bench& b) {
             // The version stays the station's own, so no update is on offer and the switch alone
             // turns the item red.
             b.web->SetAnswer("/file.php", Text(update::GetProgramVersion(true) + ";2500000;off"));
         },
         ReadinessItem::Update, u"přepínač „off“"_s},
    };
    return cases;
}

// Reads the figures back from the English detail of the speed line. The groups are 1 round trip in
// us, 2 probe bytes, 3 their time in us, 4 bit/s, 5 result list bytes, 6 its time in ms. The
// pattern has to follow the wording of that line; if it does not match, the caller sees it from
// hasMatch().
QRegularExpressionMatch Measured(const ReadinessLine& line) {
    static const QRegularExpression figures(u"round trip (\\d+) us, (\\d+) bytes up in (\\d+) us \\((\\d+) "
                                            u"bit/s\\); the result list of (\\d+) bytes "
                                            u"takes about (\\d+) ms"_s);
    return figures.match(line.english);
}

} // namespace

// Each test builds a Bench of its own, so what one changes does not reach the next. The
// certificates alone are shared; the tests read them and do not alter them.
class ReadinessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TestCertificates> certificates_;

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the certificates are not made anew for
    // each of the many benches.
    void initTestCase() { certificates_ = std::make_unique<testsupport::TestCertificates>(); }
    void cleanupTestCase() { certificates_.reset(); }

    void readyStationPassesEveryItem() {
        const Bench bench(*certificates_);
        std::vector<ReadinessItem> seen;
        station::ReadinessHooks hooks;
        // Collects the items in the order they are reported. The hook keeps a reference to seen,
        // which therefore has to outlive the check.
        hooks.lineDone = [&seen](const ReadinessLine& line) { seen.push_back(line.item); };
        // Called directly and not through Run(), which passes no hooks.
        const ReadinessReport report = station::CheckReadiness(bench.input, bench.options, hooks);
        QVERIFY2(report.Passed(), qPrintable(Lines(report) + u"\n"_s + ReadinessDetails(report)));
        // Every item, in the report's order, each told as soon as it was known.
        const std::vector<ReadinessItem> all = {
            ReadinessItem::Settings,       ReadinessItem::Rehearsal,  ReadinessItem::TimingFolder,
            ReadinessItem::TimingPc,       ReadinessItem::WebName,    ReadinessItem::WebConnection,
            ReadinessItem::WebCertificate, ReadinessItem::WebVersion, ReadinessItem::WebSpeed,
            ReadinessItem::Account,        ReadinessItem::DataFolder, ReadinessItem::OtherStation,
            ReadinessItem::Update};
        // Compares order and number at once: an item told twice, left out or out of turn fails
        // here.
        QCOMPARE(seen, all);
        QVERIFY(report.accountChecked);
        QVERIFY(Line(report, ReadinessItem::TimingFolder)
                    ->text.contains(u"závod 7 „Pohár – Slalom“, kodex CZE123.4, kolo 1"_s));
        QVERIFY(Line(report, ReadinessItem::WebSpeed)->text.contains(u"na odeslání"_s));
        // The account was tried with the document the station publishes: the online state.
        const auto requests = bench.web->Requests();
        // Searches a copy of the recorded requests, so the iterator stays valid while the body is
        // compared below.
        const auto online = std::find_if(requests.begin(), requests.end(),
                                         [](const auto& r) { return r.target == "/123/online"; });
        QVERIFY(online != requests.end());
        QCOMPARE(online->body,
                 std::string("{ \"id\" : 7, \"pass\" : \"heslo\", \"heat\" : 1, \"title\" : "
                             "\"Pohár<br>Slalom\", \"Codex\" : \"123\", \"title1\" : \"Pohár\", "
                             "\"title2\" : \"Slalom\" }"));
        // No other document reached the service; the speed was measured at the version check's address.
        for (const auto& r : requests) {
            // Anything else the check might send, such as a start list or a result, would show as
            // another target and fail with its name.
            QVERIFY2(r.target == "/123/online" || r.target == "/file.php?get_version", r.target.c_str());
        }
    }

    void itemGoesRed_data() {
        QTest::addColumn<int>("index");
        // A row carries just the index, since a RedCase holds a function and is not a type that
        // QTest can keep in a column.
        for (std::size_t i = 0; i < RedCases().size(); ++i) {
            QTest::newRow(RedCases()[i].name) << static_cast<int>(i);
        }
    }
    void itemGoesRed() {
        QFETCH(int, index);
        const RedCase& red = RedCases()[static_cast<std::size_t>(index)];
        Bench bench(*certificates_);
        red.change(bench);
        const ReadinessReport report = bench.Run();
        const ReadinessLine* line = Line(report, red.item);
        QVERIFY2(line != nullptr, qPrintable(Lines(report)));
        QVERIFY2(!line->passed, qPrintable(Lines(report)));
        // The failure message further down shows one line only, so the whole report and the
        // details of what failed are written out first.
        if (!line->text.contains(red.said)) {
            qWarning().noquote() << Lines(report) << ReadinessDetails(report);
        }
        QVERIFY2(line->text.contains(red.said), qPrintable(station::ReadinessText(*line)));
        QVERIFY(!line->english.isEmpty());
        // A single red item is enough to fail the report. Other items may go red as well; the case
        // does not check them.
        QVERIFY(!report.Passed());
    }

    // In the running station the timing PC is never connected to a second
    // time: its link's state is the answer.
    void stationsOwnLinkIsTheTimingPcsState() {
        Bench bench(*certificates_);
        bench.input.link = station::LinkState{true, true, u"127.0.0.1:5409"_s, {}};
        // The port refuses, so if the check connected by itself instead of asking the link, the
        // timing PC's line would go red.
        bench.options.feedPort = static_cast<std::uint16_t>(testsupport::RefusingLoopbackPort());
        const ReadinessReport report = bench.Run();
        QVERIFY2(report.Passed(), qPrintable(Lines(report) + u"\n"_s + ReadinessDetails(report)));
        QCOMPARE(Line(report, ReadinessItem::TimingPc)->text, u"připojeno (127.0.0.1:5409)"_s);
    }

    // install picks which lock file is held, the install's own or the outbox's; inside tells
    // whether the check runs within the station, which is shown by a link state in the input.
    void anotherStation_data() {
        QTest::addColumn<bool>("install");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("passes");
        QTest::newRow("this install's station runs") << true << false << false;
        QTest::newRow("another writes the outbox") << false << false << false;
        QTest::newRow("the station checking itself") << true << true << true;
    }
    void anotherStation() {
        QFETCH(bool, install);
        QFETCH(bool, inside);
        QFETCH(bool, passes);
        Bench bench(*certificates_);
        std::filesystem::path outboxLock = bench.options.outboxFile;
        // += appends to the file name and gives outbox.json.lock; the / operator would make it a
        // file inside a folder called outbox.json.
        outboxLock += ".lock";
        const HeldLock lock(install ? station::NamesOfInstall(bench.input.settingsFile).lockFile
                                    : outboxLock);
        // Without the lock the rows that expect red would fail for a reason that has nothing to do
        // with the check.
        QVERIFY(lock.held);
        if (inside) {
            bench.input.link = station::LinkState{true, true, u"127.0.0.1:5409"_s, {}};
        }
        const ReadinessReport report = bench.Run();
        const ReadinessLine* other = Line(report, ReadinessItem::OtherStation);
        QCOMPARE(other->passed, passes);
        if (!passes) {
            // The lock is held by this very process, so its process ID is the one the operator's
            // text has to name.
            const QString pid = QString::number(QCoreApplication::applicationPid());
            QVERIFY2(other->text.contains(pid), qPrintable(other->text));
        }
        // With this install's station running, the timing PC's one link is
        // left to it.
        const ReadinessLine* pc = Line(report, ReadinessItem::TimingPc);
        // Of the three rows only the first, install without inside, leaves the timing PC
        // unverified and its line not passed. With the outbox lock the check connects to the
        // listener, and inside the station the link's state answers.
        QCOMPARE(pc->passed, !(install && !inside));
        QCOMPARE(pc->text.contains(u"neověřeno"_s), install && !inside);
    }

    void accountOnlyWhenAsked() {
        Bench bench(*certificates_);
        bench.input.publishOnline = false;
        const ReadinessReport report = bench.Run();
        QVERIFY2(report.Passed(), qPrintable(Lines(report) + u"\n"_s + ReadinessDetails(report)));
        // The line is left out altogether, not shown as passed or failed, and the report as a
        // whole still passes.
        QVERIFY(Line(report, ReadinessItem::Account) == nullptr);
        QVERIFY(!report.accountChecked);
        // With no account check nothing is published: the service sees the version address and no
        // document.
        for (const auto& r : bench.web->Requests()) {
            QCOMPARE(r.target, std::string("/file.php?get_version"));
        }
        QVERIFY(Lines(report).contains(u"Účet nebyl ověřen"_s));
    }

    // Behind a slow uplink: the round trip and the rate as the link shapes
    // them, and the result list's time from them. The link can be no faster
    // than it is shaped (the lower bounds); a busy machine only makes it slower.
    void speedOverASlowUplink() {
        // A larger race than the small default one, so that its result list takes a noticeable
        // time at this rate.
        Bench bench(*certificates_, testsupport::RandomRace(300, 5, 7));
        constexpr int kRoundTripMs = 150;
        constexpr std::uint64_t kUpBits = 1'000'000;
        // Stands in front of the bench's HTTPS server. It is declared after the bench and so
        // destroyed before the server it forwards to.
        testsupport::SlowLink link(bench.web->Port(), {std::chrono::milliseconds(kRoundTripMs), kUpBits, 0});
        // The address must lead to the link and not to the server, or the check would measure
        // plain loopback. Both URLs change together, as in ServeWith.
        bench.input.config.URL = testsupport::TrustedUrl(link.BaseUrl(true)) + "/";
        bench.options.serverUrl = bench.input.config.URL;
        // 32 KiB are 262,144 bits, about 262 ms at 1 Mbit/s, long enough to stand out against the
        // round trip of 150 ms.
        bench.options.readinessProbeBytes = 32 * 1024;
        bench.options.readinessStepMs = 5000;
        // A generous limit, as the figures are under test here and not the verdict. With 0 the
        // same item goes red, see "slow for this list".
        bench.options.readinessSlowListMs = 60000;
        const ReadinessReport report = bench.Run();
        const ReadinessLine* speed = Line(report, ReadinessItem::WebSpeed);
        QVERIFY2(speed != nullptr && speed->passed, qPrintable(Lines(report)));
        const auto figures = Measured(*speed);
        QVERIFY2(figures.hasMatch(), qPrintable(speed->english));
        // The detail gives microseconds; everything below is reckoned in milliseconds.
        const double roundTripMs = figures.captured(1).toDouble() / 1000.0;
        const double bitsPerSecond = figures.captured(4).toDouble();
        const double listBytes = figures.captured(5).toDouble();
        const double listMs = figures.captured(6).toDouble();
        // At least 135 ms, which leaves a tenth for rounding and timers.
        QVERIFY2(roundTripMs >= kRoundTripMs * 0.9, qPrintable(speed->english));
        // The probe's way up is measured without the round trip: at most a
        // little faster than the link, as the round trip it subtracts may
        // have been longer than the probe's own.
        QVERIFY2(bitsPerSecond <= kUpBits * 1.5, qPrintable(speed->english));
        // Makes sure the list is large enough for the next check to mean something.
        QVERIFY(listBytes > 30'000);
        // The lowest time the two bounds allow: one round trip and the list at 1.5 Mbit/s. For
        // 30,000 bytes that is 150 + 240,000 / 1,500,000 * 1000 = 310 ms.
        QVERIFY2(listMs >= kRoundTripMs + listBytes * 8.0 / (kUpBits * 1.5) * 1000.0,
                 qPrintable(speed->english));
    }

    void reportAsTextAndInTheJournal() {
        Bench bench(*certificates_);
        bench.input.config.User.clear();
        const ReadinessReport report = bench.Run();
        const QString text = station::ReadinessReportText(report);
        QVERIFY(text.startsWith(u"Kontrola před závodem – Orvana Ruru "_s));
        QVERIFY(text.contains(u"CHYBA  Nastavení: chybí ID uživatele"_s));
        QVERIFY(text.contains(u"OK     Složka měření: Online.scdb"_s));
        QVERIFY(text.contains(station::ReadinessSummary(report)));
        // The count is exact: clearing the user ID turns the settings red and no other of the 13
        // items.
        QVERIFY2(station::ReadinessSummary(report).startsWith(u"Neprošlo 1 z 13"_s), qPrintable(text));

        station::JournalOptions options;
        options.echo = false;
        station::Journal journal(options);
        // The journal has to be installed before the report is written to it, and Deliver() comes
        // before Latest() is read.
        journal.Install();
        station::JournalReadiness(report);
        journal.Deliver();
        QList<station::JournalEntry> lines;
        for (const auto& entry : journal.Latest()) {
            // Keeps the check's own entries, as other parts may write to the same journal.
            if (entry.category == u"orvana.check"_s) {
                lines << entry;
            }
        }
        // One entry for each line of the report and one more, so 14 for 13 items. The first is
        // that of the settings, so the additional one does not stand in front.
        QCOMPARE(lines.size(), static_cast<qsizetype>(report.lines.size() + 1));
        QCOMPARE(lines.front().level, station::LogLevel::Warning);
        // The operator's Czech wording; text, checked below, holds the English one for the same
        // entry.
        QCOMPARE(lines.front().shown,
                 u"Kontrola před závodem: CHYBA Nastavení: chybí ID uživatele – doplňte v "
                 u"okně a stiskněte Uložit"_s);
        QVERIFY(lines.front().text.startsWith(u"pre-race check, settings FAILED: no user ID"_s));
        // The second line passed, so it is logged as information; only a failed item is expected
        // to raise the level to a warning.
        QCOMPARE(lines.at(1).level, station::LogLevel::Info);
    }
};

ORVANA_TEST_CLASS(ReadinessTest)
#include "tst_readiness.moc"
