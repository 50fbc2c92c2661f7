// The outbox's rules, without a network: which document goes next, what a
// newer one replaces, what expires, and the file it is kept in.

#include "publish/writer.h"
#include "station/outbox.h"
#include "testmain.h"

#include <QStringList>
#include <QTest>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using publish::Endpoint;
using station::Letter;
using station::Outbox;

namespace {

Endpoint Named(const std::string& name) {
    return publish::EndpointNamed(name).value();
}

QString NameOf(Endpoint endpoint) {
    return QString::fromStdString(std::string(publish::EndpointName(endpoint)));
}

Letter Made(const std::string& endpoint, std::int64_t madeMs = 1000, const std::string& value = "x") {
    Letter letter;
    letter.endpoint = Named(endpoint);
    letter.document = publish::WriteMessage("1", value);
    letter.madeMs = madeMs;
    letter.madeAt = madeMs;
    return letter;
}

// The endpoints in line, with a mark for the held ones.
QStringList Line(const Outbox& outbox) {
    QStringList line;
    for (const Letter& letter : outbox.Letters()) {
        line << NameOf(letter.endpoint) + (letter.held ? u"!"_s : QString());
    }
    return line;
}

QString NextOf(const Outbox& outbox, std::int64_t now) {
    const Letter* next = outbox.Next(now);
    return next != nullptr ? NameOf(next->endpoint) : u"-"_s;
}

// A race against a slow service, in the outbox alone on a clock of its own:
// every `chunkMs` a chunk makes one document of each of `kinds`, in that
// order; the service takes `postMs` per post, one at a time, and accepts
// each. For every document made, how long until the service had it or a
// newer one of its endpoint: the longest of these, and how many of each
// endpoint were accepted.
struct RaceOutcome {
    std::int64_t longestMs = 0;
    std::map<Endpoint, int> accepted;
    bool olderAfterNewer = false;
};

RaceOutcome RaceAgainstASlowService(const QStringList& kinds, std::int64_t chunkMs, std::int64_t postMs,
                                    std::int64_t raceMs) {
    Outbox outbox;
    RaceOutcome outcome;
    // Per endpoint: when each document was made (by its serial), not yet seen on the web.
    std::map<Endpoint, std::vector<std::pair<std::uint64_t, std::int64_t>>> unseen;
    std::map<Endpoint, std::uint64_t> lastAccepted;
    std::int64_t nextChunk = 0;
    std::int64_t postDone = -1; // when the post in flight ends
    std::uint64_t inFlight = 0;
    Endpoint inFlightEndpoint = Endpoint::Sync;
    const auto serialOf = [&outbox](Endpoint endpoint) {
        std::uint64_t serial = 0;
        for (const Letter& letter : outbox.Letters()) {
            if (letter.endpoint == endpoint) {
                serial = std::max(serial, letter.serial);
            }
        }
        return serial;
    };
    for (std::int64_t now = 0; now <= raceMs + 20 * postMs; ++now) {
        if (postDone == now) {
            outbox.Accept(inFlight, inFlightEndpoint);
            outcome.olderAfterNewer = outcome.olderAfterNewer || inFlight < lastAccepted[inFlightEndpoint];
            lastAccepted[inFlightEndpoint] = inFlight;
            ++outcome.accepted[inFlightEndpoint];
            // What the web now shows covers every document made up to this one.
            auto& waiting = unseen[inFlightEndpoint];
            std::erase_if(waiting, [&](const auto& made) {
                if (made.first > inFlight) {
                    return false;
                }
                outcome.longestMs = std::max(outcome.longestMs, now - made.second);
                return true;
            });
            postDone = -1;
        }
        if (now == nextChunk && now <= raceMs) {
            for (const QString& kind : kinds) {
                Letter letter = Made(kind.toStdString(), now);
                outbox.Put(std::move(letter));
                unseen[Named(kind.toStdString())].emplace_back(serialOf(Named(kind.toStdString())), now);
            }
            nextChunk += chunkMs;
        }
        if (postDone < 0) {
            if (const Letter* next = outbox.Next(now)) {
                inFlight = next->serial;
                inFlightEndpoint = next->endpoint;
                outbox.Sending(inFlight);
                postDone = now + postMs;
            }
        }
    }
    for (const auto& [endpoint, waiting] : unseen) {
        if (!waiting.empty()) {
            outcome.longestMs = std::numeric_limits<std::int64_t>::max(); // never shown
        }
    }
    return outcome;
}

} // namespace

class OutboxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every kind of document comes back from the outbox file byte for byte,
    // with the password that goes in when it is sent, also one that JSON has
    // to escape or that looks like the member it stands in.
    void fileKeepsEveryKindOfDocument_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << u"heslo"_s;
        QTest::newRow("quote and backslash") << u"p\"a\\ss"_s;
        QTest::newRow("letters and control characters") << u"žluť\t\n"_s;
        QTest::newRow("looks like the member") << u"\" : \""_s;
    }
    void fileKeepsEveryKindOfDocument() {
        QFETCH(QString, password);
        const std::string pass = password.toStdString();
        // "delete" first: it drops what waits before it.
        const std::vector<std::pair<std::string, publish::WireDocument>> documents = {
            {"delete", publish::WriteDelete()},
            {"sync", *publish::WriteSync("123", "SYNC;5")},
            {"Message", publish::WriteMessage("123", "pass")},
            {"online", *publish::WriteOnline({"7", "1", "\"pass\" : \"x\"", "a", "b", {}}, "123")},
        };
        Outbox outbox;
        for (const auto& [endpoint, document] : documents) {
            Letter letter;
            letter.endpoint = Named(endpoint);
            letter.document = document;
            outbox.Put(std::move(letter));
        }
        const auto read = Outbox::Parse(outbox.Serialize());
        QVERIFY2(read.ok, read.reason.c_str());
        QCOMPARE(read.value.Size(), documents.size());
        for (std::size_t i = 0; i < documents.size(); ++i) {
            QCOMPARE(read.value.Letters()[i].endpoint, Named(documents[i].first));
            QCOMPARE(read.value.Letters()[i].document.With(pass), documents[i].second.With(pass));
        }
    }

    // What waits after a series of documents made in this order.
    void latestOfEachEndpointWaitsInTheOrderMade_data() {
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QStringList>("waiting");
        QTest::newRow("different endpoints keep their order")
            << QStringList{u"online"_s, u"sync"_s, u"startlist"_s, u"course"_s}
            << QStringList{u"online"_s, u"sync"_s, u"startlist"_s, u"course"_s};
        QTest::newRow("a newer one replaces the waiting one in its turn")
            << QStringList{u"sync"_s, u"startlist"_s, u"sync"_s} << QStringList{u"sync"_s, u"startlist"_s};
        QTest::newRow("finish after finish")
            << QStringList{u"finish"_s, u"result"_s, u"finish"_s, u"result"_s}
            << QStringList{u"finish"_s, u"result"_s};
        QTest::newRow("delete drops everything before it")
            << QStringList{u"sync"_s, u"course"_s, u"delete"_s, u"online"_s}
            << QStringList{u"delete"_s, u"online"_s};
        QTest::newRow("a new online state keeps what was made before it")
            << QStringList{u"online"_s, u"result"_s, u"online"_s, u"result"_s, u"result"_s}
            << QStringList{u"online"_s, u"result"_s, u"online"_s, u"result"_s};
        QTest::newRow("messages wait like any other")
            << QStringList{u"Message"_s, u"sync"_s, u"Message"_s} << QStringList{u"Message"_s, u"sync"_s};
    }
    void latestOfEachEndpointWaitsInTheOrderMade() {
        QFETCH(QStringList, made);
        QFETCH(QStringList, waiting);
        Outbox outbox;
        for (const QString& endpoint : made) {
            outbox.Put(Made(endpoint.toStdString()));
        }
        QCOMPARE(Line(outbox), waiting);
    }

    // No kind of document starves, however fast documents come and however
    // slow the service is: every endpoint's latest document goes within one
    // round of the others that wait, so each document made is on the web
    // (or a newer one of its endpoint is) within the post in flight, one post
    // of each other endpoint and its own: (kinds + 1) posts.
    void noKindOfDocumentStarves_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("chunkMs");
        QTest::addColumn<int>("postMs");
        const QStringList finish{u"finish"_s, u"result"_s};
        const QStringList runAndFinish{u"course"_s, u"finish"_s, u"result"_s};
        const QStringList everything{u"sync"_s, u"course"_s, u"finish"_s, u"result"_s};
        QTest::newRow("finish lines every 200 ms, 300 ms a post") << finish << 200 << 300;
        QTest::newRow("run and finish lines every 200 ms, 300 ms a post") << runAndFinish << 200 << 300;
        QTest::newRow("a finish a second, 400 ms a post") << finish << 1000 << 400;
        QTest::newRow("a phone uplink: 5 s a post, a finish every 3 s") << finish << 3000 << 5000;
        QTest::newRow("every kind every 100 ms, 250 ms a post") << everything << 100 << 250;
        QTest::newRow("a quick service") << runAndFinish << 200 << 20;
        QTest::newRow("a post as long as a chunk") << finish << 300 << 300;
    }
    void noKindOfDocumentStarves() {
        QFETCH(QStringList, kinds);
        QFETCH(int, chunkMs);
        QFETCH(int, postMs);
        const RaceOutcome outcome = RaceAgainstASlowService(kinds, chunkMs, postMs, 60000);
        QVERIFY(!outcome.olderAfterNewer);
        for (const QString& kind : kinds) {
            QVERIFY2(outcome.accepted.count(Named(kind.toStdString())) > 0, qPrintable(kind));
        }
        const std::int64_t bound = (kinds.size() + 1) * static_cast<std::int64_t>(postMs);
        QVERIFY2(outcome.longestMs <= bound,
                 qPrintable(u"%1 ms, bound %2 ms"_s.arg(outcome.longestMs).arg(bound)));
    }

    // A replacement keeps the turn of the document it replaces unless that
    // one has had its turn: then it goes to the end of the line. A post that
    // never reached the service (no answer) uses no turn.
    void replacementKeepsItsTurnUntilItWasTried() {
        Outbox outbox;
        outbox.Put(Made("finish"));
        outbox.Put(Made("result"));
        outbox.Sending(outbox.Letters()[0].serial);
        outbox.Put(Made("finish"));
        outbox.Put(Made("result"));
        QCOMPARE(Line(outbox), (QStringList{u"result"_s, u"finish"_s}));
        outbox.Sending(outbox.Letters()[0].serial);
        outbox.NotDelivered(outbox.Letters()[0].serial);
        outbox.Put(Made("result"));
        QCOMPARE(Line(outbox), (QStringList{u"result"_s, u"finish"_s}));
    }

    void newerDocumentReplacesTheWaitingOne() {
        Outbox outbox;
        outbox.Put(Made("result", 1000, "old"));
        outbox.Put(Made("result", 2000, "new"));
        QCOMPARE(outbox.Size(), std::size_t{1});
        QVERIFY(outbox.Letters().front().document.With("heslo").find("new") != std::string::npos);
        QCOMPARE(outbox.Letters().front().madeMs, 2000);
    }

    // A refused document does not hold up the others; a held one waits for
    // new entries; one that waits for its own retry goes when due.
    void heldAndDeferredLettersLetOthersGo() {
        Outbox outbox;
        outbox.Put(Made("sync"));
        outbox.Put(Made("finish"));
        outbox.Put(Made("result"));
        const auto serial = [&outbox](int i) { return outbox.Letters()[static_cast<std::size_t>(i)].serial; };
        outbox.Hold(serial(0));
        QCOMPARE(NextOf(outbox, 0), u"finish"_s);
        outbox.Defer(serial(1), 5000);
        QCOMPARE(NextOf(outbox, 4999), u"result"_s);
        QCOMPARE(outbox.NextRetry(), 5000);
        QVERIFY(outbox.Accept(serial(2), Endpoint::Result));
        QCOMPARE(NextOf(outbox, 4999), u"-"_s);
        QCOMPARE(NextOf(outbox, 5000), u"finish"_s);
        outbox.RetryNow();
        QCOMPARE(NextOf(outbox, 0), u"finish"_s);
        QCOMPARE(outbox.NextRetry(), 0);
        QCOMPARE(Line(outbox), (QStringList{u"sync!"_s, u"finish"_s}));
        outbox.ReleaseHeld();
        QCOMPARE(NextOf(outbox, 0), u"sync"_s);
        // A letter that was replaced meanwhile is gone already.
        QVERIFY(!outbox.Accept(12345, Endpoint::Result));
    }

    // Across an online fence both documents of an endpoint wait; the older
    // goes first, also when it waits for its own retry, or not at all: once
    // the newer is accepted, the older (held for a refusal) leaves unsent.
    void olderOfItsEndpointGoesFirstOrNotAtAll() {
        Outbox outbox;
        outbox.Put(Made("sync", 1000, "heat 1"));
        outbox.Put(Made("online", 1000, "heat 2"));
        outbox.Put(Made("sync", 1000, "heat 2"));
        const std::uint64_t older = outbox.Letters()[0].serial;
        const std::uint64_t newer = outbox.Letters()[2].serial;
        outbox.Defer(older, 5000);
        QCOMPARE(NextOf(outbox, 0), u"online"_s);
        QVERIFY(outbox.Accept(outbox.Letters()[1].serial, Endpoint::Online));
        QCOMPARE(NextOf(outbox, 4999), u"-"_s);
        QCOMPARE(outbox.Next(5000)->serial, older);

        outbox.Hold(older);
        QCOMPARE(outbox.Next(0)->serial, newer);
        QVERIFY(outbox.Accept(newer, Endpoint::Sync));
        QVERIFY(outbox.Empty());
    }

    // Nothing made after a waiting "delete" goes before it: the web would
    // clear what it had just received.
    void nothingOvertakesAWaitingDelete() {
        Outbox outbox;
        outbox.Put(Made("delete"));
        outbox.Put(Made("online"));
        outbox.Hold(outbox.Letters().front().serial);
        QCOMPARE(NextOf(outbox, 0), u"-"_s);
        outbox.ReleaseHeld();
        QCOMPARE(NextOf(outbox, 0), u"delete"_s);
        outbox.Defer(outbox.Letters().front().serial, 100);
        QCOMPARE(NextOf(outbox, 99), u"-"_s);
        QCOMPARE(NextOf(outbox, 100), u"delete"_s);
    }

    void staleCourseIsDroppedNeverSentLate() {
        Outbox outbox;
        outbox.Put(Made("course", 1000));
        outbox.Put(Made("finish", 1000));
        QVERIFY(!outbox.DropStaleCourse(21000, 20000));
        QCOMPARE(outbox.Size(), std::size_t{2});
        QVERIFY(outbox.DropStaleCourse(21001, 20000));
        QCOMPARE(Line(outbox), QStringList{u"finish"_s});
    }

    // The file holds the documents without the password, and reads back in
    // the same order, neither held nor deferred.
    void fileRoundTrip() {
        Outbox outbox;
        outbox.Put(Made("online", 1, "a"));
        outbox.Put(Made("result", 2, "Dvořák \"A\""));
        outbox.Put(Made("Message", 3, "b"));
        outbox.Hold(outbox.Letters().front().serial);
        outbox.Defer(outbox.Letters().back().serial, 99999);
        const std::string file = outbox.Serialize();
        QVERIFY(file.find("heslo") == std::string::npos);
        const auto read = Outbox::Parse(file);
        QVERIFY2(read.ok, read.reason.c_str());
        QCOMPARE(Line(read.value), (QStringList{u"online"_s, u"result"_s, u"Message"_s}));
        for (std::size_t i = 0; i < outbox.Size(); ++i) {
            QCOMPARE(read.value.Letters()[i].document.With("heslo"),
                     outbox.Letters()[i].document.With("heslo"));
            QCOMPARE(read.value.Letters()[i].madeMs, outbox.Letters()[i].madeMs);
        }
        QCOMPARE(NextOf(read.value, 0), u"online"_s);
        QCOMPARE(read.value.NextRetry(), 0);
        QVERIFY(Outbox::Parse(Outbox().Serialize()).ok);
    }

    void damagedOrForeignFilesAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        Outbox outbox;
        outbox.Put(Made("sync"));
        const QByteArray good = QByteArray::fromStdString(outbox.Serialize());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("not JSON") << QByteArray("\x00\x01\xff", 3);
        QTest::newRow("another program's JSON") << QByteArray(R"({"letters": []})");
        QTest::newRow("another version")
            << QByteArray(R"({"format": "orvana-outbox", "version": 3, "letters": []})");
        QTest::newRow("letters not a list")
            << QByteArray(R"({"format": "orvana-outbox", "version": 1, "letters": {}})");
        QTest::newRow("unknown endpoint") << QByteArray(good).replace("\"sync\"", "\"../etc\"");
        QTest::newRow("head without the password member")
            << QByteArray(R"({"format": "orvana-outbox", "version": 1, "letters": [)"
                          R"({"endpoint": "sync", "made": 1, "head": "[1", "tail": "]"}]})");
        QTest::newRow("time not a number") << QByteArray(good).replace("\"made\":1000", "\"made\":\"x\"");
        QTest::newRow("letter not an object")
            << QByteArray(R"({"format": "orvana-outbox", "version": 1, "letters": [7]})");
    }
    void damagedOrForeignFilesAreRefused() {
        QFETCH(QByteArray, bytes);
        const auto read =
            Outbox::Parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        QVERIFY(!read.ok);
        QVERIFY(!read.reason.empty());
    }
};

ORVANA_TEST_CLASS(OutboxTest)
#include "tst_outbox.moc"
