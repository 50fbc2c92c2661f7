/*
 * Checks the signature gate of the self-update, mostly with keys and signatures that minisign
 * makes at run time. The tests follow the way in: a public key is parsed from text, the trusted
 * key is chosen between the settings file and the built-in one, an archive is verified against a
 * signature, and a refusal clears the station. Several data tables hold just a short name, which
 * the test body turns into the input, and part of the Czech reason the operator has to see. The
 * key pairs are shared, and tests that need them skip when they are empty.
 */
#include "testmain.h"
#include "testpaths.h"
#include "update/selfupdate.h"
#include "update/signature.h"
#include "update_helpers.h"

#include <QTest>
#include <string>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

// A decoded minisign key is 2 bytes of algorithm, 8 bytes of key id and 32 bytes of key, so the id
// starts at offset 2.
QByteArray KeyIdOf(const std::string& publicKeyBase64) {
    return QByteArray::fromBase64(QByteArray::fromStdString(publicKeyBase64)).mid(2, 8);
}

// Gives the key id followed by the key, the same layout as the overload for Base64 text, so a
// parsed key can be compared with its source in one go.
QByteArray Bytes(const update::PublicKey& key) {
    QByteArray bytes(reinterpret_cast<const char*>(key.keyId.data()),
                     static_cast<qsizetype>(key.keyId.size()));
    bytes.append(reinterpret_cast<const char*>(key.key.data()), static_cast<qsizetype>(key.key.size()));
    return bytes;
}

// Drops the 2 algorithm bytes: of 42 decoded bytes 40 are left, as in the overload for a parsed
// key.
QByteArray Bytes(const std::string& publicKeyBase64) {
    return QByteArray::fromBase64(QByteArray::fromStdString(publicKeyBase64)).mid(2);
}

// Replaces line `index` (from 0) of a signature text.
std::string WithLine(const std::string& text, int index, const std::string& line) {
    // The index has to exist, as no line is added. Splitting and joining at the newline keeps the
    // other lines and the final line end as they were.
    QList<QByteArray> lines = QByteArray::fromStdString(text).split('\n');
    lines[index] = QByteArray::fromStdString(line);
    return lines.join('\n').toStdString();
}

// value() gives an empty string when the text has too few lines.
std::string Line(const std::string& text, int index) {
    return QByteArray::fromStdString(text).split('\n').value(index).toStdString();
}

// Line 2 of a signature with its algorithm or key id replaced.
std::string PatchedMainLine(const std::string& text, int offset, const QByteArray& bytes) {
    QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(Line(text, 1)));
    // Takes out as many bytes as it puts in, so the length stays right: offset 0 with 2 bytes
    // changes the algorithm, offset 2 with 8 bytes the key id.
    decoded.replace(offset, bytes.size(), bytes);
    return WithLine(text, 1, decoded.toBase64().toStdString());
}

// An archive of a few hundred kilobytes (hashed in several pieces).
std::string Payload() {
    std::string payload;
    for (std::uint32_t i = 0; i < 300'000; ++i) {
        // Unsigned arithmetic is needed: the largest product, 299999 * 7919 = 2375692081, fits
        // into 32 bits unsigned but not signed. The bytes begin 0, 138, 25 and repeat after 251,
        // so the content is the same on every run.
        payload += static_cast<char>((i * 7919U) % 251U);
    }
    return payload;
}

} // namespace

// The signature check with keys and signatures made by minisign.
class SignatureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MakeKeyPairs(keyDir_, trusted_, other_); }

    void releaseKeyIsBuiltIn();
    void publicKeyForms_data();
    void publicKeyForms();
    void trustedKeyFromSettings_data();
    void trustedKeyFromSettings();
    void signature_data();
    void signature();
    void refusedSignatureDeletesArchive_data();
    void refusedSignatureDeletesArchive();

private:
    std::unique_ptr<QTemporaryDir> keyDir_;
    KeyPair trusted_;
    KeyPair other_;
};

// Guards the key compiled into the program: it has to parse, and a station without a settings file
// has to trust exactly that one. It needs no minisign, so this test does not skip.
void SignatureTest::releaseKeyIsBuiltIn() {
    const auto builtIn = update::ParsePublicKey(update::kReleasePublicKey);
    QVERIFY(builtIn.has_value());
    QCOMPARE(Bytes(*builtIn), Bytes(std::string(update::kReleasePublicKey)));

    QTemporaryDir dir;
    const update::TrustedKey trusted = update::LoadTrustedKey(PathOf(dir) / "missing.ini");
    QVERIFY(trusted.ok);
    QCOMPARE(Bytes(trusted.value), Bytes(*builtIn));
}

void SignatureTest::publicKeyForms_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("valid");

    QTest::newRow("base64 line") << u"line"_s << true;
    QTest::newRow("whole .pub file") << u"file"_s << true;
    QTest::newRow("surrounding blanks") << u"blanks"_s << true;
    QTest::newRow("empty") << u"empty"_s << false;
    QTest::newRow("AAAA") << u"AAAA"_s << false;
    QTest::newRow("truncated") << u"truncated"_s << false;
    // A signature line also starts with algorithm and key id, but 64 signature bytes follow, so it
    // decodes to 74 bytes where a key has 42.
    QTest::newRow("a signature line, not a key") << u"signature"_s << false;
    QTest::newRow("unknown algorithm") << u"algorithm"_s << false;
}

void SignatureTest::publicKeyForms() {
    if (trusted_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    QFETCH(QString, form);
    QFETCH(bool, valid);

    std::string text;
    if (form == u"line"_s) {
        text = trusted_.publicKey;
    } else if (form == u"file"_s) {
        text = ReadBytes(trusted_.publicKeyFile);
    } else if (form == u"blanks"_s) {
        text = "  " + trusted_.publicKey + " \r\n";
    } else if (form == u"AAAA"_s) {
        text = "AAAA";
    } else if (form == u"truncated"_s) {
        // Four Base64 characters less are 3 bytes less: 39 in place of 42. The rest is still
        // well-formed Base64, so the length has to give it away.
        text = trusted_.publicKey.substr(0, trusted_.publicKey.size() - 4);
    } else if (form == u"signature"_s) {
        QTemporaryDir dir;
        WriteBytes(PathOf(dir) / "file", "content");
        Sign(trusted_, PathOf(dir) / "file", PathOf(dir) / "file.minisig", "comment");
        text = Line(ReadBytes(PathOf(dir) / "file.minisig"), 1);
    } else if (form == u"algorithm"_s) {
        QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(trusted_.publicKey));
        // Changes the second algorithm byte only; length, key id and key stay right, so nothing
        // else can be the cause of the refusal.
        decoded[1] = 'X';
        text = decoded.toBase64().toStdString();
    }

    // The form "empty" has no branch above, so its text arrives here still empty.
    const auto key = update::ParsePublicKey(text);
    QCOMPARE(key.has_value(), valid);
    if (valid) {
        QCOMPARE(Bytes(*key), Bytes(trusted_.publicKey));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(key->keyId.data()), 8),
                 KeyIdOf(trusted_.publicKey));
    }
}

// A section or value that is absent or blank leads to the built-in key, but a value that is
// present and malformed leads to no key at all: there must be no silent fall-back to another key.
void SignatureTest::trustedKeyFromSettings_data() {
    QTest::addColumn<QByteArray>("content"); // "<other>" stands for the other key; empty: no file
    QTest::addColumn<QString>("expected");   // "builtin", "other" or "none"

    QTest::newRow("no settings file") << QByteArray() << u"builtin"_s;
    QTest::newRow("no section Update") << "[WEB]\nURL=https://example.org/\n"_ba << u"builtin"_s;
    QTest::newRow("key of its own") << "[ID]\nUser=7\n[Update]\nPublicKey=<other>\n"_ba << u"other"_s;
    QTest::newRow("names in another case") << "[update]\npublickey=<other>\n"_ba << u"other"_s;
    QTest::newRow("BOM, CRLF, blanks") << "\xEF\xBB\xBF[UPDATE]\r\nPUBLICKEY = <other> \r\n"_ba << u"other"_s;
    QTest::newRow("blank value") << "[Update]\nPublicKey=\n"_ba << u"builtin"_s;
    QTest::newRow("key in another section") << "[WEB]\nPublicKey=<other>\n"_ba << u"builtin"_s;
    QTest::newRow("malformed key") << "[Update]\nPublicKey=AAAA\n"_ba << u"none"_s;
    QTest::newRow("key with trailing garbage") << "[Update]\nPublicKey=<other>x\n"_ba << u"none"_s;
}

void SignatureTest::trustedKeyFromSettings() {
    if (other_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const fs::path ini = PathOf(dir) / "orvana_ruru.ini";
    if (!content.isEmpty()) {
        // The keys exist only at run time, so the table carries a mark that is replaced here.
        WriteBytes(ini,
                   content.replace("<other>", QByteArray::fromStdString(other_.publicKey)).toStdString());
    }
    const update::TrustedKey trusted = update::LoadTrustedKey(ini);
    if (expected == u"none"_s) {
        QVERIFY(!trusted.ok);
        QVERIFY(QString::fromStdString(trusted.reason.Czech()).contains(u"PublicKey"_s));
        return;
    }
    QVERIFY(trusted.ok);
    QVERIFY(trusted.reason.Empty());
    const std::string expectedKey =
        expected == u"other"_s ? other_.publicKey : std::string(update::kReleasePublicKey);
    QCOMPARE(Bytes(trusted.value), Bytes(expectedKey));
}

void SignatureTest::signature_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // part of the operator's text; empty: accepted

    QTest::newRow("good") << u"good"_s << QString();
    QTest::newRow("good with CRLF line ends") << u"crlf"_s << QString();
    QTest::newRow("one flipped byte in the archive") << u"flipped"_s << u"neodpovídá archivu"_s;
    QTest::newRow("one byte appended to the archive") << u"appended"_s << u"neodpovídá archivu"_s;
    QTest::newRow("archive missing") << u"missing archive"_s << u"nelze přečíst"_s;
    QTest::newRow("wrong key") << u"wrong key"_s << u"jiným klíčem"_s;
    // Signed with the other key but labelled with the trusted key's id: a comparison of ids
    // passes, so only the signature itself can give it away. That is why the expected reason
    // differs from the row above.
    QTest::newRow("wrong key with the trusted key id") << u"forged key id"_s << u"neodpovídá archivu"_s;
    QTest::newRow("empty") << u"empty"_s << u"neposlal podpis"_s;
    QTest::newRow("blanks only") << u"blanks"_s << u"neposlal podpis"_s;
    QTest::newRow("AAAA") << u"AAAA"_s << u"poškozený"_s;
    QTest::newRow("truncated") << u"truncated"_s << u"poškozený"_s;
    QTest::newRow("without trusted comment signature") << u"three lines"_s << u"poškozený"_s;
    QTest::newRow("garbage after the signature") << u"extra line"_s << u"poškozený"_s;
    QTest::newRow("legacy, not prehashed") << u"legacy"_s << u"zastaralý formát"_s;
    QTest::newRow("unknown algorithm") << u"algorithm"_s << u"neznámý algoritmus"_s;
    // The second signature in a minisign file covers the trusted comment, so a changed version
    // number there must be noticed although the archive still matches.
    QTest::newRow("tampered trusted comment") << u"comment"_s << u"komentář"_s;
}

// The intact archive is signed first; the branches then change either the archive on disk or the
// signature text, so a refusal can be traced to that one change.
void SignatureTest::signature() {
    if (trusted_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const fs::path archive = PathOf(dir) / "Update.zip";
    const fs::path signatureFile = PathOf(dir) / "Update.zip.minisig";
    const std::string payload = Payload();
    WriteBytes(archive, payload);
    const std::string comment = "orvana_ruru 1.4.0.0 Update.zip";
    Sign(kind == u"wrong key"_s || kind == u"forged key id"_s ? other_ : trusted_, archive, signatureFile,
         comment, kind == u"legacy"_s);
    std::string text = ReadBytes(signatureFile);

    if (kind == u"crlf"_s) {
        text = QByteArray::fromStdString(text).replace("\n", "\r\n").toStdString();
    } else if (kind == u"flipped"_s) {
        std::string changed = payload;
        // Flips the lowest bit of the middle byte. The length stays the same, so only the content
        // can show the change.
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
        WriteBytes(archive, changed);
    } else if (kind == u"appended"_s) {
        WriteBytes(archive, payload + "x");
    } else if (kind == u"missing archive"_s) {
        fs::remove(archive);
    } else if (kind == u"forged key id"_s) {
        text = PatchedMainLine(text, 2, KeyIdOf(trusted_.publicKey));
    } else if (kind == u"empty"_s) {
        text.clear();
    } else if (kind == u"blanks"_s) {
        text = " \r\n\n";
    } else if (kind == u"AAAA"_s) {
        text = "AAAA";
    } else if (kind == u"truncated"_s) {
        text = text.substr(0, text.size() / 2);
    } else if (kind == u"three lines"_s) {
        // The text ends with a newline at size - 1, so the search starts at size - 2 and finds the
        // end of line three. In "a\nb\nc\nd\n", 8 characters long, it finds position 5 and keeps
        // "a\nb\nc\n".
        text = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    } else if (kind == u"extra line"_s) {
        text += "something\n";
    } else if (kind == u"algorithm"_s) {
        text = PatchedMainLine(text, 0, "XD"_ba);
    } else if (kind == u"comment"_s) {
        text = WithLine(text, 2, "trusted comment: orvana_ruru 9.9.9.9 Update.zip");
    }

    const auto key = update::ParsePublicKey(trusted_.publicKey);
    QVERIFY(key.has_value());
    const update::VerifyResult result = update::VerifyArchive(archive, text, *key);
    if (reason.isEmpty()) {
        QVERIFY2(result.ok, result.reason.Czech().c_str());
        // On success the value is the trusted comment as it was given to Sign, without the label
        // that stands before it in the signature text.
        QCOMPARE(result.value, comment);
    } else {
        QVERIFY(!result.ok);
        const QString told = QString::fromStdString(result.reason.Czech());
        QVERIFY2(told.startsWith(u"Aktualizace byla odmítnuta: "_s), result.reason.Czech().c_str());
        QVERIFY2(told.contains(reason), result.reason.Czech().c_str());
    }
}

void SignatureTest::refusedSignatureDeletesArchive_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no signature") << u"no signature"_s << u"neposlal podpis"_s;
    QTest::newRow("signed by another key") << u"other key"_s << u"jiným klíčem"_s;
    QTest::newRow("malformed key in the settings") << u"malformed key"_s << u"PublicKey"_s;
    QTest::newRow("no key") << u"no key"_s << u"veřejný klíč"_s;
}

// A refused archive must not stay in the station, whatever the cause, so preparing has to delete
// it as well as report the reason.
void SignatureTest::refusedSignatureDeletesArchive() {
    if (trusted_.publicKey.empty()) {
        QSKIP("minisign is not installed");
    }
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const fs::path station = PathOf(dir);
    WriteBytes(station / update::ExecutableFileName(), "old program");
    // An archive that would unpack fine: only the signature stops it.
    WriteZip(update::ArchivePath(station), {ZipEntry::File(update::ExecutableFileName(), "new program", true),
                                            ZipEntry::File("info.htm", "<html></html>")});
    const fs::path signatureFile = station / "signature";
    Sign(kind == u"other key"_s ? other_ : trusted_, update::ArchivePath(station), signatureFile, "comment");
    const std::string signatureText = kind == u"no signature"_s ? std::string() : ReadBytes(signatureFile);
    fs::remove(signatureFile);

    // For "no key" neither branch below runs, so the default-constructed object goes to
    // PrepareUpdate and has to be refused there.
    update::TrustedKey trusted;
    if (kind == u"malformed key"_s) {
        WriteBytes(station / "orvana_ruru.ini", "[Update]\nPublicKey=AAAA\n");
        trusted = update::LoadTrustedKey(station / "orvana_ruru.ini");
        // The signature and the settings file are removed before the call, so the listing at the
        // end shows only what PrepareUpdate itself left behind.
        fs::remove(station / "orvana_ruru.ini");
    } else if (kind != u"no key"_s) {
        trusted = update::TrustedKey::Success(*update::ParsePublicKey(trusted_.publicKey));
    }

    const update::PrepareResult result = update::PrepareUpdate(station, signatureText, trusted);
    QVERIFY(!result.ok);
    QVERIFY2(QString::fromStdString(result.reason.Czech()).contains(reason), result.reason.Czech().c_str());
    // Only the old program is left: the archive is gone, nothing was unpacked.
    QCOMPARE(Tree(station), std::vector<std::string>{update::ExecutableFileName()});
    // The listing alone would not prove this: the archive holds a file of the same name, so the
    // content has to show that the old program was not overwritten.
    QCOMPARE(ReadBytes(station / update::ExecutableFileName()), std::string("old program"));
}

ORVANA_TEST_CLASS(SignatureTest)
#include "tst_signature.moc"
