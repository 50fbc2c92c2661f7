/*
 * Checks how the server's answer becomes a version, a size text and a switch, and what is decided
 * from them. Two tables send a raw status and body through ParseVersionAnswer: versionLine
 * compares the fields of the result, while offerRules passes the result on to the offer functions
 * with a given own version. The size text has a table of its own. QtTest runs a test slot once for
 * each row of the _data slot of the same name, so the columns and the QFETCH lines must agree in
 * name and type.
 */
#include "testmain.h"
#include "update/version.h"

#include <QTest>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int kNoAnswer = 0;

std::string Own() {
    return update::GetProgramVersion(true);
}

} // namespace

// The version line of the server and the rules for offering an update.
class VersionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void programVersion();
    void versionLine_data();
    void versionLine();
    void sizeText_data();
    void sizeText();
    void offerRules_data();
    void offerRules();
};

void VersionTest::programVersion() {
    // The bare form is four numbers joined by full stops, such as 1.4.0.0. The other form adds a
    // blank and a v in front, and the version field of the server's line refuses such a letter.
    const std::string expected =
        std::to_string(ORVANA_VERSION_MAJOR) + "." + std::to_string(ORVANA_VERSION_MINOR) + "." +
        std::to_string(ORVANA_VERSION_PATCH) + "." + std::to_string(ORVANA_VERSION_TWEAK);
    QCOMPARE(update::GetProgramVersion(true), expected);
    QCOMPARE(update::GetProgramVersion(false), " v" + expected);
}

void VersionTest::versionLine_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("version"); // "<own>" for the program's own bare version
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QString>("runSwitch");
    QTest::addColumn<bool>("terminate");

    // The size text of a refused answer. It differs from the (0.0 MB) of a size that was read and
    // is zero.
    const QString noSize = u"(0 MB)"_s;
    QTest::newRow("valid") << 200 << "1.4.0.0;2500000;on"_ba << true << u"1.4.0.0"_s << u"(2.5 MB)"_s
                           << u"on"_s << false;
    QTest::newRow("further lines, CRLF") << 200 << "1.4.0.0;2500000;on\r\nsecond;line.\r\n"_ba << true
                                         << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"on"_s << false;
    // The literal is split because a hex escape takes in all hex digits that follow it: \xBF1
    // would be read as one number.
    QTest::newRow("byte order mark") << 200
                                     << "\xEF\xBB\xBF"
                                        "1.4.0.0;2500000;on"_ba
                                     << true << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"on"_s << false;
    QTest::newRow("any 2xx status") << 204 << "1.4.0.0;2500000;on"_ba << true << u"1.4.0.0"_s << u"(2.5 MB)"_s
                                    << u"on"_s << false;
    QTest::newRow("fourth field ignored")
        << 200 << "1.4.0.0;2500000;on;later"_ba << true << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"on"_s << false;
    QTest::newRow("leading separator dropped")
        << 200 << ";1.4.0.0;2500000;on"_ba << true << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"on"_s << false;
    // The length is given because the constructor would otherwise stop at the zero byte. The 24
    // bytes are 18 up to the end of "on", the zero byte, four for ;x;y and the literal's own
    // closing zero.
    QTest::newRow("text ends at a zero byte") << 200 << QByteArray("1.4.0.0;2500000;on\0;x;y", 24) << true
                                              << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"on"_s << false;
    QTest::newRow("size zero") << 200 << "2.0;0;on"_ba << true << u"2.0"_s << u"(0.0 MB)"_s << u"on"_s
                               << false;
    // A well-formed line with "off" is not valid either, but it keeps its fields, and it is the
    // one row that sets terminate.
    QTest::newRow("off") << 200 << "1.4.0.0;2500000;off"_ba << false << u"1.4.0.0"_s << u"(2.5 MB)"_s
                         << u"off"_s << true;
    QTest::newRow("other switch") << 200 << "1.4.0.0;2500000;maintenance"_ba << true << u"1.4.0.0"_s
                                  << u"(2.5 MB)"_s << u"maintenance"_s << false;
    QTest::newRow("switch in another case is not off")
        << 200 << "1.4.0.0;2500000;OFF"_ba << true << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"OFF"_s << false;
    QTest::newRow("switch with a blank is kept as sent")
        << 200 << "1.4.0.0;2500000;on "_ba << true << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"on "_s << false;
    // A semicolon inside single quotes does not separate fields, and the quotes stay in the value.
    QTest::newRow("quoted switch keeps its semicolon")
        << 200 << "1.4.0.0;2500000;'o;ff'"_ba << true << u"1.4.0.0"_s << u"(2.5 MB)"_s << u"'o;ff'"_s
        << false;

    // No valid answer: false, the switch stays "on".
    QTest::newRow("no semicolon") << 200 << "1.4.0.0"_ba << false << QString() << noSize << u"on"_s << false;
    // Many refused lines end in "off" on purpose: terminate must stay false, so a damaged line or
    // an error page cannot set it.
    QTest::newRow("no full stop") << 200 << "14;2500000;off"_ba << false << QString() << noSize << u"on"_s
                                  << false;
    QTest::newRow("two fields, empty one dropped")
        << 200 << "1.4.0.0;;off"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("two fields") << 200 << "1.4.0.0;2500000"_ba << false << QString() << noSize << u"on"_s
                                << false;
    QTest::newRow("size with a unit")
        << 200 << "1.4.0.0;2.5MB;off"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("negative size") << 200 << "1.4.0.0;-1;off"_ba << false << QString() << noSize << u"on"_s
                                   << false;
    QTest::newRow("size with a blank")
        << 200 << "1.4.0.0; 2500000;on"_ba << false << QString() << noSize << u"on"_s << false;
    // The number would fit into a signed 64-bit integer (at most 9223372036854775807) and is
    // refused all the same.
    QTest::newRow("size of 19 digits")
        << 200 << "1.4.0.0;1234567890123456789;on"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("version with a letter")
        << 200 << "v1.4.0.0;2500000;off"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("version without groups")
        << 200 << "1.;2500000;off"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("version with an empty group")
        << 200 << "1..4;2500000;off"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("status 404 with a valid-looking body")
        << 404 << "1.4.0.0;2500000;off"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("status 302 with a valid-looking body")
        << 302 << "1.4.0.0;2500000;off"_ba << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("status 500") << 500 << "1.4.0.0;2500000;on"_ba << false << QString() << noSize << u"on"_s
                                << false;
    // Its two semicolons cut this page into three fields, and the second contains full stops, so
    // counting fields and looking for a full stop would not be enough to refuse it.
    QTest::newRow("HTML login page")
        << 200
        << "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
           "charset=utf-8\">"
           "<title>Hotspot login</title></head><body>Please log in at portal.example.net;off</body></html>"_ba
        << false << QString() << noSize << u"on"_s << false;
    QTest::newRow("first line empty")
        << 200 << "\n1.4.0.0;2500000;off"_ba << false << QString() << noSize << u"on"_s << false;
    // An empty body gives the program's own version, where a malformed line gives an empty text.
    // versionLine replaces the marker when it compares.
    QTest::newRow("empty answer") << 200 << QByteArray() << false << u"<own>"_s << noSize << u"on"_s << false;
    QTest::newRow("failed request") << kNoAnswer << QByteArray() << false << u"<own>"_s << noSize << u"on"_s
                                    << false;
}

void VersionTest::versionLine() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, version);
    QFETCH(QString, sizeText);
    QFETCH(QString, runSwitch);
    QFETCH(bool, terminate);

    // The view takes its length from the array, so a zero byte in the body reaches the parser. The
    // C locale gives a decimal point whatever the machine's settings are.
    const update::VersionAnswer answer =
        update::ParseVersionAnswer(status, std::string_view(body.constData(), body.size()), QLocale::c());
    QCOMPARE(answer.valid, valid);
    QCOMPARE(answer.version, version == u"<own>"_s ? Own() : version.toStdString());
    QCOMPARE(answer.sizeText, sizeText.toStdString());
    QCOMPARE(answer.runSwitch, runSwitch.toStdString());
    QCOMPARE(answer.terminate, terminate);
}

void VersionTest::sizeText_data() {
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    // A megabyte is 1,000,000 bytes here, not 1,048,576: 2,500,000 bytes give 2.5.
    QTest::newRow("C") << 2'500'000ULL << QLocale::c() << u"(2.5 MB)"_s;
    QTest::newRow("English") << 2'500'000ULL << english << u"(2.5 MB)"_s;
    QTest::newRow("Czech decimal comma") << 2'500'000ULL << czech << u"(2,5 MB)"_s;
    QTest::newRow("zero") << 0ULL << QLocale::c() << u"(0.0 MB)"_s;
    QTest::newRow("rounded down") << 2'549'999ULL << QLocale::c() << u"(2.5 MB)"_s;
    QTest::newRow("rounded up") << 2'560'000ULL << QLocale::c() << u"(2.6 MB)"_s;
    QTest::newRow("just under 100 MB") << 99'940'000ULL << czech << u"(99,9 MB)"_s;
    // The rounded value decides whether a decimal is shown: 99.95 rounds to 100 and loses it,
    // while 99.94 in the row above stays at 99,9.
    QTest::newRow("rounds to 100 MB") << 99'950'000ULL << czech << u"(100 MB)"_s;
    QTest::newRow("over 100 MB, whole megabytes") << 123'456'789ULL << czech << u"(123 MB)"_s;
    // 1234.56789 rounds to 1235. With the locale's digit grouping left on, English would give
    // 1,235.
    QTest::newRow("no digit grouping, English") << 1'234'567'890ULL << english << u"(1235 MB)"_s;
    QTest::newRow("no digit grouping, Czech") << 1'234'567'890ULL << czech << u"(1235 MB)"_s;
}

void VersionTest::sizeText() {
    QFETCH(qulonglong, bytes);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(update::SizeText(bytes, locale)), expected);
}

void VersionTest::offerRules_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("offerAtStartup");
    QTest::addColumn<bool>("startupContinues");
    QTest::addColumn<bool>("offerOnConnection");

    QTest::newRow("newer version") << 200 << "1.4.0.0;2500000;on"_ba << u"1.3.0.0"_s << true << true << true;
    QTest::newRow("same version") << 200 << "1.3.0.0;2500000;on"_ba << u"1.3.0.0"_s << false << true << false;
    QTest::newRow("older version is offered too")
        << 200 << "1.2.0.0;2500000;on"_ba << u"1.3.0.0"_s << true << true << true;
    QTest::newRow("same numbers, other text")
        << 200 << "1.3.0;2500000;on"_ba << u"1.3.0.0"_s << true << true << true;
    // A switch other than "on" and "off" separates the three decisions: the offer at start-up
    // still follows the version, but start-up does not continue and a connection brings no offer.
    QTest::newRow("other switch: offered at start-up only, start-up stops")
        << 200 << "1.4.0.0;2500000;maintenance"_ba << u"1.3.0.0"_s << true << false << false;
    QTest::newRow("other switch, same version")
        << 200 << "1.3.0.0;2500000;maintenance"_ba << u"1.3.0.0"_s << false << false << false;
    QTest::newRow("off") << 200 << "1.4.0.0;2500000;off"_ba << u"1.3.0.0"_s << false << false << false;
    // The body says "off", but the status rules the body out, so a server error does not stop the
    // start-up.
    QTest::newRow("no valid answer: start-up goes on")
        << 404 << "1.4.0.0;2500000;off"_ba << u"1.3.0.0"_s << false << true << false;
    QTest::newRow("no answer at all") << kNoAnswer << QByteArray() << u"1.3.0.0"_s << false << true << false;
}

void VersionTest::offerRules() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, own);
    QFETCH(bool, offerAtStartup);
    QFETCH(bool, startupContinues);
    QFETCH(bool, offerOnConnection);

    const update::VersionAnswer answer =
        update::ParseVersionAnswer(status, std::string_view(body.constData(), body.size()), QLocale::c());
    QCOMPARE(update::OfferAtStartup(answer, own.toStdString()), offerAtStartup);
    QCOMPARE(update::StartupContinues(answer), startupContinues);
    QCOMPARE(update::OfferOnConnection(answer, own.toStdString()), offerOnConnection);
    // The rows that expect this offer all carry 2500000 bytes; a new one with another size needs
    // another text here.
    if (offerAtStartup) {
        QCOMPARE(answer.sizeText, std::string("(2.5 MB)"));
    }
}

ORVANA_TEST_CLASS(VersionTest)
#include "tst_version.moc"
