/*
 * Drives the settings loader and savers, the password encoding and the platform secret store
 * against real files, and compares the results byte for byte. Most tests write an INI file into a
 * fresh temporary folder, load it into a TConfig, change fields, save, and check both the file and
 * a second load. Saves are split in two: SaveConnection writes User, Code, Dir and IP, and
 * SaveSettings writes NAT and CLUB. Failure tests provoke a refused save and then check that the
 * old content is intact and that no extra file lies beside it. Password tests depend on the key
 * file found through XDG_CONFIG_HOME off Windows, so that process-wide variable is set again
 * before every test.
 */
#include "filesize_limit.h"
#include "platform/paths.h"
#include "platform/secret.h"
#include "settings/settings.h"
#include "testmain.h"
#include "testpaths.h"
#include "text/utf8.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

// The file-size limit, the file-system identity and the key file's modes are
// POSIX matters; on Windows the tests that need them skip themselves.
#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/fsuid.h>
#endif

using namespace Qt::StringLiterals;
using testsupport::PathOf;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
namespace fs = std::filesystem;

namespace {

// The conversion goes by length, so NUL bytes inside the file survive and a comparison covers the
// whole content.
QByteArray FileBytes(const fs::path& file) {
    return QByteArray::fromStdString(ReadBytes(file));
}

// Bytes as a damaged disk or a wrong copy leaves them: any byte but NUL
// (zeroAllowed false) or any byte at all, the same run after run.
QByteArray RandomBytes(std::size_t count, std::uint32_t seed, bool zeroAllowed) {
    // The standard fixes the output sequence of mt19937 for a given seed, so a row built from
    // these bytes has the same content on every platform.
    std::mt19937 generator(seed);
    QByteArray bytes;
    while (static_cast<std::size_t>(bytes.size()) < count) {
        const auto byte = static_cast<char>(generator() & 0xFFU);
        // A skipped NUL does not count towards the size, so the loop still ends with exactly count
        // bytes.
        if (byte != '\0' || zeroAllowed) {
            bytes.append(byte);
        }
    }
    return bytes;
}

// directory_iterator gives no fixed order, so compare the result only with a list of one name, or
// sort it first. The tests use it to show that a save leaves no temporary file behind.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Decodes UTF-8, so bytes that are not valid UTF-8 are replaced and two different contents could
// compare equal. Use FileBytes where the exact bytes matter.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string HexOf(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

// A file the station writes from nothing: its lines end as the platform's
// text files do (CR LF on Windows, where editors such as Notepad expect it).
QByteArray NativeLines(QByteArray text) {
#ifdef Q_OS_WIN
    // Expects bare LF in the input: a CR LF already there would become CR CR LF.
    text.replace("\n", "\r\n");
#endif
    return text;
}

// A path as the station shows it to the operator: with the platform's separators.
QString Shown(fs::path path) {
    // The path is taken by value because make_preferred changes it in place.
    return QString::fromStdString(text::Utf8(path.make_preferred()));
}

// An empty string does not match, so this check also proves that an encoded value was produced.
bool IsLowerHex(const std::string& text) {
    static const QRegularExpression hex(u"^[0-9a-f]+$"_s);
    return hex.match(Q(text)).hasMatch();
}

// Points the per-user configuration folder (where the secret key lives) at
// the given folder.
void UseConfigHome(const QTemporaryDir& home) {
    // The variable belongs to the whole process, not to one test. A test that points it at its own
    // folder relies on init() to point it back before the next one.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
}

fs::path KeyFile(const QTemporaryDir& home) {
    return PathOf(home) / "orvana_ruru" / "secret.key";
}

#ifdef Q_OS_WIN
// There is no identity to switch here, so active() is false and the tests that depend on it skip
// themselves.
class OrdinaryUserFileAccess {
public:
    bool active() const { return false; }
};
#else
// Root passes every permission check. To meet a read-only folder the way the
// station's ordinary user does, this thread's file-system identity is switched
// to an unprivileged user while the object lives (Linux keeps it per thread,
// and drops the file capabilities with it).
class OrdinaryUserFileAccess {
public:
    // A process that is not root already meets the permission checks, so it counts as active
    // without a switch. Root has to switch first, and where that is not possible the object stays
    // inactive.
    OrdinaryUserFileAccess() {
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
#ifdef __linux__
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
        // setfsuid reports no error; it returns the previous identity whether or not the change
        // worked. The second call therefore serves to read back what the first one achieved.
        switched_ = ::setfsuid(kNobody) == static_cast<int>(kNobody);
        active_ = switched_;
#endif
    }
    // A copy would switch the thread back to root when it is destroyed, while the first object
    // still claims to be active.
    OrdinaryUserFileAccess(const OrdinaryUserFileAccess&) = delete;
    OrdinaryUserFileAccess& operator=(const OrdinaryUserFileAccess&) = delete;
    ~OrdinaryUserFileAccess() {
#ifdef __linux__
        // Going back is possible because only the file-system identity was changed; the effective
        // user is still root.
        if (switched_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
#endif
    }
    // Callers must check this before they rely on a permission failure, because root would simply
    // pass the check and the save would succeed.
    bool active() const {
        return active_;
    }

private:
    static constexpr uid_t kNobody = 65534;
    bool active_ = false;
    bool switched_ = false;
};
#endif

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once per row, with init() and cleanup()
// around each row.
class SettingsTest : public QObject {
    Q_OBJECT

private:
    // Travels through the data table as int, so the enum needs no registration as a Qt meta type.
    enum UnreadableKind { BinaryContent, FolderInItsPlace, NoReadPermission };

    // Held by pointer so that init() can give each test or row a new, empty folder and cleanup()
    // can delete it at a known moment.
    std::unique_ptr<QTemporaryDir> folder_;
    // Lives as long as the test object, so tests that do not bring a home of their own share one
    // key, and a value encoded in one step can be decoded in a later one.
    QTemporaryDir configHome_;

    // Valid only between init() and cleanup(), since it dereferences folder_.
    fs::path Folder() const { return PathOf(*folder_); }
    fs::path Ini() const { return Folder() / "orvana_ruru.ini"; }

private Q_SLOTS:
    void initTestCase() {
        // A failure here stops the whole class, so no test goes on to look for a key in an
        // unusable folder.
        QVERIFY(configHome_.isValid());
        UseConfigHome(configHome_);
    }

    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        // Repeated for each test because some of them point the variable at a temporary home that
        // is gone once they return.
        UseConfigHome(configHome_);
    }

    void cleanup() {
        // A test may have left a folder read-only.
        fs::permissions(Folder(), fs::perms::owner_all, fs::perm_options::add);
        // Destroying the QTemporaryDir deletes the folder with its content, which is why the
        // owner's permissions are restored first. That restores the outer folder only; a test that
        // locks a subfolder must unlock it itself.
        folder_.reset();
    }

    void settingsFileLiesBesideTheExecutable() {
        const QFileInfo self(QCoreApplication::applicationFilePath());
        // The path is expected to be absolute and to follow the executable, not the current
        // working directory.
        const fs::path expected = fs::path(self.absolutePath().toStdString()) / "test_settings.ini";
        QCOMPARE(Q(settings::SettingsFilePath().string()), Shown(expected));
    }

    void firstStartInAnEmptyFolder() {
        const fs::path file = Folder() / "new" / "place" / "orvana_ruru.ini";
        // Each field starts with a junk letter, so a field that loading forgot to reset would show
        // up in the comparisons below.
        settings::TConfig config{"u", "d", "i", "w", "n", "c", "k"};
        settings::LoadConfig(config, file);
        QCOMPARE(Q(config.User), u""_s);
        QCOMPARE(Q(config.Dir), u""_s);
        QCOMPARE(Q(config.IP), u"localhost"_s);
        QCOMPARE(Q(config.URL), u""_s);
        QCOMPARE(Q(config.NAT), u"0"_s);
        QCOMPARE(Q(config.CLUB), u"0"_s);
        QCOMPARE(Q(config.Code), u""_s);
        QVERIFY(!fs::exists(file.parent_path())); // reading creates nothing

        config.URL = "https://live.example/"; // the start-up default, never written
        // Neither "new" nor "place" exists yet, so the save has to create both levels before it
        // can write the file.
        QVERIFY(settings::SaveConnection(config, file));
        QCOMPARE(FileBytes(file),
                 NativeLines("[ID]\nUser=\n\n[Code]\nValue=\n\n[Chronyx]\nDir=\nIP=localhost\n"_ba));

        // The second save adds its own section after a blank line and leaves the text of the first
        // save as it is.
        QVERIFY(settings::SaveSettings(config, file));
        QCOMPARE(
            FileBytes(file),
            NativeLines(
                "[ID]\nUser=\n\n[Code]\nValue=\n\n[Chronyx]\nDir=\nIP=localhost\n\n[Settings]\nNAT=0\nCLUB=0\n"_ba));
        QCOMPARE(Listing(file.parent_path()), std::vector<std::string>{"orvana_ruru.ini"});
    }

    void readsKeysAndDefaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected"); // User, Code, Dir, IP, URL, NAT, CLUB

        // A default stands in for a missing key, not for an empty one: "IP=" reads as empty, while
        // the rows without an IP key read "localhost".
        QTest::newRow("empty IP key is an empty address")
            << "[Chronyx]\nIP=\nDir=C:\\Závody\\Data\n"_ba
            << QStringList{u""_s, u""_s, u"C:\\Závody\\Data"_s, u""_s, u""_s, u"0"_s, u"0"_s};
        QTest::newRow("names in any letter case")
            << "[settings]\nnat=1\nClub=1\n[id]\nUSER=42\n[CHRONYX]\nip=192.168.1.5\n[web]\nurl=https://"
               "r.example/\n"
               "[code]\nvalue=00ff\n"_ba
            << QStringList{u"42"_s, u"00ff"_s, u""_s, u"192.168.1.5"_s, u"https://r.example/"_s,
                           u"1"_s,  u"1"_s};
        // "User=9" stands before the first header and IP and NAT stand under [Other], so all three
        // are ignored and the defaults apply.
        QTest::newRow("keys in the wrong section do not count")
            << "User=9\n[Other]\nIP=1.2.3.4\nNAT=1\n"_ba
            << QStringList{u""_s, u""_s, u""_s, u"localhost"_s, u""_s, u"0"_s, u"0"_s};
        QTest::newRow("present empty switches read empty")
            << "[Settings]\nNAT=\nCLUB=\n"_ba
            << QStringList{u""_s, u""_s, u""_s, u"localhost"_s, u""_s, u""_s, u""_s};
        QTest::newRow("values of the wrong shape are taken over")
            << "[Settings]\nNAT=yes\nCLUB=2\n[Chronyx]\nIP=my-pc\n"_ba
            << QStringList{u""_s, u""_s, u""_s, u"my-pc"_s, u""_s, u"yes"_s, u"2"_s};
        // The byte order mark must not become part of the first header, or [ID] would go
        // unrecognised and User would be empty. "User = 7 " reads as "7", with the blanks on both
        // sides removed.
        QTest::newRow("byte order mark, CRLF and blanks around the equals sign")
            << "\xEF\xBB\xBF[ID]\r\nUser = 7 \r\n\r\n[Chronyx]\r\nDir= D:\\Data\r\n"_ba
            << QStringList{u"7"_s, u""_s, u"D:\\Data"_s, u"localhost"_s, u""_s, u"0"_s, u"0"_s};
        QTest::newRow("a repeated key reads as its last value")
            << "[ID]\nUser=1\nUser=2\n"_ba
            << QStringList{u"2"_s, u""_s, u""_s, u"localhost"_s, u""_s, u"0"_s, u"0"_s};
        QTest::newRow("text that is no INI at all")
            << "just some words\nand more\n"_ba
            << QStringList{u""_s, u""_s, u""_s, u"localhost"_s, u""_s, u"0"_s, u"0"_s};
    }

    void readsKeysAndDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        WriteBytes(Ini(), content.toStdString());
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        // The order must match that of the "expected" column: User, Code, Dir, IP, URL, NAT, CLUB.
        const QStringList actual{Q(config.User), Q(config.Code), Q(config.Dir), Q(config.IP),
                                 Q(config.URL),  Q(config.NAT),  Q(config.CLUB)};
        QCOMPARE(actual, expected);
    }

    // What an operator or an older version put in the file stays: comments,
    // unknown sections and keys, the order of everything, the layout and the
    // letter case of the names.
    void savesKeepEverythingElse() {
        // The file mixes lower-case section and key names, comments, an unknown key inside a known
        // section and a wholly unknown section. It lacks CLUB, [ID] and [Code], so the saves have
        // to add lines as well as change them.
        WriteBytes(Ini(), "; Orvana Ruru\n"
                          "; set up by the organiser\n"
                          "\n"
                          "[web]\n"
                          "; test server\n"
                          "url=https://test.example/live/\n"
                          "\n"
                          "[chronyx]\n"
                          "ip=10.0.0.7\n"
                          "Port=5409\n"
                          "dir=D:\\Chronyx\n"
                          "\n"
                          "[Custom]\n"
                          "key=value with = sign ; and ; semicolons\n"
                          "Empty=\n"
                          "\n"
                          "[settings]\n"
                          "nat=1\n"
                          "Extra=keep\n");
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        config.User = "123";
        config.Code = "abcd";
        config.Dir = "E:\\Závod 2024";
        config.IP = "10.0.0.8";
        config.NAT = "0";
        config.CLUB = "1";
        QVERIFY(settings::SaveConnection(config, Ini()));
        QVERIFY(settings::SaveSettings(config, Ini()));

        // Existing keys change in their own lines and keep their lower-case names. CLUB joins
        // [settings] below Extra, the last key there, although [ID] and [Code] were already
        // appended by the first save. The url line stays, as neither save writes URL.
        QCOMPARE(Q(ReadBytes(Ini())), u"; Orvana Ruru\n"
                                      "; set up by the organiser\n"
                                      "\n"
                                      "[web]\n"
                                      "; test server\n"
                                      "url=https://test.example/live/\n"
                                      "\n"
                                      "[chronyx]\n"
                                      "ip=10.0.0.8\n"
                                      "Port=5409\n"
                                      "dir=E:\\Závod 2024\n"
                                      "\n"
                                      "[Custom]\n"
                                      "key=value with = sign ; and ; semicolons\n"
                                      "Empty=\n"
                                      "\n"
                                      "[settings]\n"
                                      "nat=0\n"
                                      "Extra=keep\n"
                                      "CLUB=1\n"
                                      "\n"
                                      "[ID]\n"
                                      "User=123\n"
                                      "\n"
                                      "[Code]\n"
                                      "Value=abcd\n"_s);

        settings::TConfig again;
        settings::LoadConfig(again, Ini());
        QCOMPARE(Q(again.URL), u"https://test.example/live/"_s);
        QCOMPARE(Q(again.Dir), u"E:\\Závod 2024"_s);
        QCOMPARE(Q(again.CLUB), u"1"_s);
    }

    void eachSaveWritesOnlyItsOwnKeys() {
        WriteBytes(Ini(), "[Settings]\nNAT=0\n\n[Chronyx]\nIP=10.1.1.1\n");
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        config.NAT = "1"; // a NAT toggle writes CLUB with its current value too
        config.IP = "10.9.9.9";
        config.User = "55";
        QVERIFY(settings::SaveSettings(config, Ini()));
        QCOMPARE(Q(ReadBytes(Ini())), u"[Settings]\nNAT=1\nCLUB=0\n\n[Chronyx]\nIP=10.1.1.1\n"_s);

        // Now the memory says 0 and the file says 1. SaveConnection must leave NAT=1 in the file
        // while it brings over IP and User.
        config.NAT = "0";
        QVERIFY(settings::SaveConnection(config, Ini()));
        QCOMPARE(
            Q(ReadBytes(Ini())),
            u"[Settings]\nNAT=1\nCLUB=0\n\n[Chronyx]\nIP=10.9.9.9\nDir=\n\n[ID]\nUser=55\n\n[Code]\nValue=\n"_s);
    }

    void aReadOnlyFolderKeepsTheOldFile() {
        const fs::path folder = Folder() / "station";
        const fs::path file = folder / "orvana_ruru.ini";
        fs::create_directory(folder);
        const std::string before = "[ID]\nUser=7\n\n[Chronyx]\nIP=10.0.0.1\n";
        WriteBytes(file, before);
        // A QTemporaryDir is created for its owner alone, so the unprivileged identity needs this
        // to reach the subfolder at all.
        fs::permissions(Folder(), fs::perms(0755));
        // The file itself stays writable for everyone. A save that opened it and wrote straight
        // into it would succeed, so the unchanged content shows that a save which cannot work in
        // the folder gives up before touching the file.
        fs::permissions(file, fs::perms(0666));
        fs::permissions(folder, fs::perms(0555));

        settings::TConfig config;
        settings::LoadConfig(config, file);
        config.User = "8";
        QString message;
        {
            // Bound to this block: the permissions can be changed back only after the thread has
            // its own identity again.
            const OrdinaryUserFileAccess ordinary;
            if (!ordinary.active()) {
                // The folder must be opened before the skip returns, because cleanup() does so
                // only for the outer folder and could not empty this one as an ordinary user.
                fs::permissions(folder, fs::perms(0755));
                QSKIP("cannot take an unprivileged file-system identity here");
            }
            message = Q(settings::SaveConnection(config, file).reason.Czech());
        }
        // Done before the first check, since a failing QVERIFY leaves the function at once and the
        // folder would stay locked.
        fs::permissions(folder, fs::perms(0755));
        QVERIFY2(message.startsWith(u"Nastavení se nepodařilo uložit do souboru „"_s), qPrintable(message));
        QVERIFY2(message.contains(Q(file.string())), qPrintable(message));
        QVERIFY2(message.contains(u"Soubor zůstal beze změny."_s), qPrintable(message));
        QCOMPARE(Q(ReadBytes(file)), Q(before));
        QCOMPARE(Listing(folder), std::vector<std::string>{"orvana_ruru.ini"});
    }

    void aFolderThatCannotBeCreatedFailsCleanly() {
        // A regular file where a folder is needed makes creation fail for root too, so this test
        // needs no switch of identity.
        const fs::path blocker = Folder() / "blocker";
        WriteBytes(blocker, "not a folder");
        const fs::path file = blocker / "sub" / "orvana_ruru.ini";
        settings::TConfig config;
        // Loading from a path that cannot exist behaves like a first start and gives the defaults.
        settings::LoadConfig(config, file);
        QCOMPARE(Q(config.IP), u"localhost"_s);
        QVERIFY(!settings::SaveSettings(config, file));
        QCOMPARE(Q(ReadBytes(blocker)), u"not a folder"_s);
    }

    void aValueWithALineBreakIsRefused() {
        const std::string before = "[Chronyx]\nDir=C:\\Data\n";
        WriteBytes(Ini(), before);
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        // Written as it stands, this value would end the Dir line and start a [WEB] section, and
        // the next load would take its URL. The save must refuse as a whole, so the other values
        // are not written either.
        config.Dir = "C:\\x\n[WEB]\nURL=https://elsewhere.example/";
        QVERIFY(!settings::SaveConnection(config, Ini()));
        QCOMPARE(Q(ReadBytes(Ini())), Q(before));
    }

    // A settings file the station cannot read starts it with the defaults, and
    // is never replaced by a save (its content would be lost).
    void anUnreadableFileIsNeitherUsedNorReplaced_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("content");
        // The length is given because the content holds a NUL, where a plain C string would end: 5
        // bytes for the header line, 7 for the User line and 4 binary ones make 16.
        QTest::newRow("binary content")
            << int(BinaryContent) << QByteArray("[ID]\nUser=5\n\0\x01\x02\xff", 16);
        QTest::newRow("a folder in its place") << int(FolderInItsPlace) << QByteArray();
        // The folder is open to all, so that only the missing read permission
        // stands between a careless save and the file.
        QTest::newRow("no read permission") << int(NoReadPermission) << "[ID]\nUser=5\n"_ba;
    }

    void anUnreadableFileIsNeitherUsedNorReplaced() {
        QFETCH(int, kind);
        QFETCH(QByteArray, content);
        if (kind == FolderInItsPlace) {
            fs::create_directory(Ini());
        } else {
            WriteBytes(Ini(), content.toStdString());
        }
        // Optional, so that the identity is switched for one row only and can be given back before
        // the end of the function.
        std::optional<OrdinaryUserFileAccess> ordinary;
        if (kind == NoReadPermission) {
            fs::permissions(Folder(), fs::perms::all);
            // The file can be written but not read. A save that ignored the failed read would
            // succeed here and replace the content.
            fs::permissions(Ini(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
            ordinary.emplace();
            if (!ordinary->active()) {
                QSKIP("cannot take an unprivileged file-system identity here");
            }
        }
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        // The content says User=5, yet the default is expected: what cannot be read as a whole is
        // not used in part.
        QCOMPARE(Q(config.User), u""_s);
        QCOMPARE(Q(config.IP), u"localhost"_s);

        config.User = "6";
        QString message;
        message = Q(settings::SaveConnection(config, Ini()).reason.Czech());
        // Gives root its identity back before the comparisons, which have to read the write-only
        // file.
        ordinary.reset();
        QVERIFY2(message.contains(u"Soubor zůstal beze změny."_s), qPrintable(message));
        if (kind == FolderInItsPlace) {
            QVERIFY(fs::is_directory(Ini()));
        } else {
            QCOMPARE(FileBytes(Ini()), content);
        }
        QCOMPARE(Listing(Folder()), std::vector<std::string>{"orvana_ruru.ini"});
    }

    // Whatever the station does not own goes back to the disk byte for byte,
    // whether it sits before the first section or among the station's keys,
    // with the file's own line ends and byte order mark.
    void unownedLinesSurviveASave_data() {
        QTest::addColumn<QByteArrayList>("stray");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("bom");
        const std::vector<std::pair<const char*, QByteArrayList>> strays = {
            {"a header without its bracket", {"[ID"}},
            {"equals signs only", {"==="}},
            {"no equals sign", {"no equals here"}},
            {"a value without a name", {" = value"}},
            {"an unknown key given twice", {"Port=5409", "Port=5410"}},
            {"blanks around name and value", {"  Port \t=  5409  "}},
            {"comments of both kinds, indented", {"\t; note", "  # another"}},
            {"blanks only", {" \t "}},
            {"text after a header", {"[Extra] ; the organiser's"}},
            {"an empty section name", {"[]"}},
            {"bytes that are not UTF-8", {"Note=\xFF\xFE\x80", "\xE8\xE1ra"}},
            {"a control character", {"Note=\x1b[1m"}},
            {"a carriage return alone", {"Note=a\rb"}},
        };
        const std::vector<std::tuple<const char*, QByteArray, bool>> forms = {
            {"LF", "\n"_ba, false},
            {"CR LF", "\r\n"_ba, false},
            {"CR LF and byte order mark", "\r\n"_ba, true},
        };
        for (const auto& [name, stray] : strays) {
            for (const auto& [form, lineEnd, bom] : forms) {
                // Each of the 13 strays is combined with each of the 3 file forms, which gives 39
                // rows.
                QTest::addRow("%s, %s", name, form) << stray << lineEnd << bom;
            }
        }
    }

    void unownedLinesSurviveASave() {
        QFETCH(QByteArrayList, stray);
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, bom);
        // Builds both the starting file and the expected one from the same lines. They can differ
        // only in the three values passed in, so any other change made by a save fails the
        // comparison.
        const auto file = [&](const QByteArray& user, const QByteArray& ip, const QByteArray& nat) {
            QByteArrayList lines = stray;
            lines << "[ID]"
                  << "User=" + user << ""
                  << "[Chronyx]"
                  << "Dir=C:\\Data"
                  << "IP=" + ip;
            // The strays come after the last key of [Chronyx] because some of them are headers
            // themselves. Placed earlier, "[Extra] ; the organiser's" could take Dir or IP out of
            // their section.
            lines += stray;
            lines << ""
                  << "[Code]"
                  << "Value="
                  << ""
                  << "[Settings]"
                  << "NAT=" + nat << "CLUB=0";
            return (bom ? "\xEF\xBB\xBF"_ba : QByteArray()) + lines.join(lineEnd) + lineEnd;
        };
        WriteBytes(Ini(), file("7", "10.0.0.1", "1").toStdString());
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        const QStringList read{Q(config.User), Q(config.Dir), Q(config.IP), Q(config.NAT), Q(config.CLUB)};
        // The strays must not disturb reading either: the values have to come through with the
        // stray lines in both places.
        QCOMPARE(read, (QStringList{u"7"_s, u"C:\\Data"_s, u"10.0.0.1"_s, u"1"_s, u"0"_s}));

        config.User = "8";
        config.IP = "10.0.0.2";
        QVERIFY(settings::SaveConnection(config, Ini()));
        config.NAT = "0";
        QVERIFY(settings::SaveSettings(config, Ini()));
        QCOMPARE(FileBytes(Ini()), file("8", "10.0.0.2", "0"));
    }

    // Where a save puts a value: in the key's own line, the last one when the
    // key is given twice; a missing key after the last key of its section; a
    // missing section at the end. Each row: read, IP and CLUB changed, both
    // saves.
    void savesChangeKeysWhereTheyStand_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("a key given twice changes in its last line")
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nIP=10.0.0.1\nDir=D\nIP=10.0.0.9\n[Settings]\nNAT=0\nCLUB=0\n"_ba
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nIP=10.0.0.1\nDir=D\nIP=10.0.0.2\n[Settings]\nNAT=0\nCLUB=1\n"_ba;
        // NAT stands under the first [Settings], but the new CLUB goes under the last one. That
        // header has no keys yet, so the line lands directly below it, ahead of the comment.
        QTest::newRow("a section given twice counts as one, a new key goes to its last header")
            << "[ID]\nUser=1\n[Code]\nValue=\n[chronyx]\nIP=10.0.0.1\n[Settings]\nNAT=0\n[CHRONYX]\nDir=D\n"
               "[settings]\n; the lists\n"_ba
            << "[ID]\nUser=1\n[Code]\nValue=\n[chronyx]\nIP=10.0.0.2\n[Settings]\nNAT=0\n[CHRONYX]\nDir=D\n"
               "[settings]\nCLUB=1\n; the lists\n"_ba;
        QTest::newRow("a missing key goes after the last key of its section")
            << "[Chronyx]\nDir=D\n; the timing PC\n\n[ID]\nUser=1\n\n[Code]\nValue=\n\n[Settings]\nNAT=0\n"_ba
            << "[Chronyx]\nDir=D\nIP=10.0.0.2\n; the timing "
               "PC\n\n[ID]\nUser=1\n\n[Code]\nValue=\n\n[Settings]\nNAT=0\n"
               "CLUB=1\n"_ba;
        // "[Settings" opens no section, yet it ends [Chronyx]. The IP below it is therefore not
        // the station's: a new IP goes after Dir=D, and a proper [Settings] is added at the end,
        // with NAT at its default 0.
        QTest::newRow("keys after a header without its bracket belong to no section")
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nDir=D\n[Settings\nIP=10.0.0.1\nCLUB=0\n"_ba
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nDir=D\nIP=10.0.0.2\n[Settings\nIP=10.0.0.1\nCLUB=0\n"
               "\n[Settings]\nNAT=0\nCLUB=1\n"_ba;
        // The missing line end has to be supplied before anything is appended, or the new section
        // would run on from the IP line.
        QTest::newRow("a last line without a line end")
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nDir=D\nIP=10.0.0.1"_ba
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nDir=D\nIP=10.0.0.2\n\n[Settings]\nNAT=0\nCLUB=1\n"_ba;
        QTest::newRow("blanks before an old value stay, those after it go")
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nDir=D\nIP =  10.0.0.1 \t\n[Settings]\nNAT=0\nCLUB= \n"_ba
            << "[ID]\nUser=1\n[Code]\nValue=\n[Chronyx]\nDir=D\nIP =  10.0.0.2\n[Settings]\nNAT=0\nCLUB=1\n"_ba;
        QTest::newRow("new lines take the file's CR LF")
            << "[ID]\r\nUser=1\r\n[Code]\r\nValue=\r\n[Chronyx]\r\nDir=D\r\n"_ba
            << "[ID]\r\nUser=1\r\n[Code]\r\nValue=\r\n[Chronyx]\r\nDir=D\r\nIP=10.0.0.2\r\n\r\n[Settings]"
               "\r\nNAT=0\r\n"
               "CLUB=1\r\n"_ba;
        // A file with no lines gives no line end to follow, so the platform's own is used, as for
        // a new file. The byte order mark is kept.
        QTest::newRow("only a byte order mark")
            << "\xEF\xBB\xBF"_ba
            << NativeLines(
                   "\xEF\xBB\xBF[ID]\nUser=\n\n[Code]\nValue=\n\n[Chronyx]\nDir=\nIP=10.0.0.2\n\n[Settings]\nNAT=0\nCLUB=1\n"_ba);
    }

    void savesChangeKeysWhereTheyStand() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        WriteBytes(Ini(), before.toStdString());
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        // The fields not touched here go back with the values just loaded, so their existing lines
        // must come out the same.
        config.IP = "10.0.0.2";
        config.CLUB = "1";
        QVERIFY(settings::SaveConnection(config, Ini()));
        QVERIFY(settings::SaveSettings(config, Ini()));
        QCOMPARE(FileBytes(Ini()), after);

        settings::TConfig again;
        settings::LoadConfig(again, Ini());
        QCOMPARE(Q(again.IP), u"10.0.0.2"_s);
        QCOMPARE(Q(again.CLUB), u"1"_s);
    }

    // A file that mostly is not a settings file (another file in its place, or
    // one damaged on the disk) is never written: the save says so, and the
    // station runs with what it could read. The line is drawn at half of the
    // lines that are not blank.
    void aFileThatIsNotSettingsIsNotRewritten_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("ip"); // as read
        QTest::newRow("words") << "just some words\nand more\n"_ba << true << u"localhost"_s;
        // The blank line is not counted. The header and the IP line make 2 of 4 lines, exactly
        // half, and that is still accepted.
        QTest::newRow("half of the lines are settings")
            << "[Chronyx]\nIP=10.0.0.1\n\njunk\nmore junk\n"_ba << false << u"10.0.0.1"_s;
        // One more foreign line makes it 2 of 5, so the save is refused. Loading still takes the
        // IP, because the limit applies to saving.
        QTest::newRow("fewer than half")
            << "[Chronyx]\nIP=10.0.0.1\n\njunk\nmore junk\nthe rest\n"_ba << true << u"10.0.0.1"_s;
        // The last three lines have the shape of keys and a comment but consist of control
        // characters, so they do not count as settings. That leaves 2 of 5.
        QTest::newRow("key lines and comments of control characters")
            << "[Chronyx]\nIP=10.0.0.1\n\x01\x02=\x03\n\x1b=\x7f\n;\x05\n"_ba << true << u"10.0.0.1"_s;
        // Without NUL bytes the content still passes as text, so the IP line ahead of the noise is
        // read even though the save is refused.
        QTest::newRow("random bytes mixed in")
            << "[Chronyx]\nIP=10.0.0.1\n"_ba + RandomBytes(4096, 1, false) + "\n[ID]\nUser=1\n"_ba << true
            << u"10.0.0.1"_s;
        // Holding NUL bytes, it is not text at all and reads as empty.
        QTest::newRow("64 KiB with random bytes of every value")
            << "[Chronyx]\nIP=10.0.0.1\n"_ba + RandomBytes(64 * 1024, 2, true) + "\n[ID]\nUser=1\n"_ba << true
            << u"localhost"_s;
    }

    void aFileThatIsNotSettingsIsNotRewritten() {
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        QFETCH(QString, ip);
        WriteBytes(Ini(), content.toStdString());
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        QCOMPARE(Q(config.IP), ip);

        config.IP = "10.0.0.2";
        QString message;
        message = Q(settings::SaveConnection(config, Ini()).reason.Czech());
        // The reason is empty after a successful save, so this one comparison covers both
        // outcomes: refused rows need a message and accepted rows must have none.
        QCOMPARE(!message.isEmpty(), refused);
        if (refused) {
            QVERIFY2(message.startsWith(u"Nastavení se nepodařilo uložit do souboru „"_s),
                     qPrintable(message));
            QVERIFY2(message.contains(Shown(Ini())), qPrintable(message));
            QVERIFY2(message.contains(u"Soubor zůstal beze změny."_s), qPrintable(message));
            QCOMPARE(FileBytes(Ini()), content);
        } else {
            // An accepted file keeps its foreign lines; the save may change nothing but the
            // station's own.
            QVERIFY(FileBytes(Ini()).contains("\njunk\nmore junk\n"));
            settings::TConfig again;
            settings::LoadConfig(again, Ini());
            QCOMPARE(Q(again.IP), u"10.0.0.2"_s);
        }
        QCOMPARE(Listing(Folder()), std::vector<std::string>{"orvana_ruru.ini"});
    }

    // An older program or an editor wrote the folder in windows-1250. The
    // station finds it, keeps those bytes while it saves other values, and
    // writes UTF-8 once it changes the folder itself.
    void aValueInTheWindowsCodePage() {
        const fs::path race = Folder() / text::PathFromUtf8("Závod");
        fs::create_directory(race);
        // In windows-1250 the byte E1 is "á". In UTF-8 it would begin a three-byte character, and
        // the "v" after it cannot continue one, so the line is not valid UTF-8 and can be told
        // apart.
        const std::string dir1250 = text::Utf8(Folder()) + "/Z\xE1vod";
        const std::string dirUtf8 = text::Utf8(Folder()) + "/Závod"; // the separator as written
        const auto file = [](const std::string& dir, const std::string& ip) {
            return "[ID]\r\nUser=7\r\n[Code]\r\nValue=\r\n[Chronyx]\r\nDir=" + dir + "\r\nIP=" + ip + "\r\n";
        };
        WriteBytes(Ini(), file(dir1250, "10.0.0.1"));

        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        // Loading hands over the folder as UTF-8, whatever the file holds, and the next check
        // shows that it names the real folder on the disk.
        QCOMPARE(Q(config.Dir), Q(dirUtf8));
        QVERIFY(fs::is_directory(text::PathFromUtf8(config.Dir)));

        config.IP = "10.0.0.2";
        QVERIFY(settings::SaveConnection(config, Ini()));
        config.NAT = "1";
        QVERIFY(settings::SaveSettings(config, Ini()));
        // Dir is unchanged since the load, so its line keeps the byte E1 through both saves. The
        // appended section takes the CR LF of the rest of the file.
        QCOMPARE(FileBytes(Ini()), QByteArray::fromStdString(file(dir1250, "10.0.0.2") +
                                                             "\r\n[Settings]\r\nNAT=1\r\nCLUB=0\r\n"));

        const fs::path other = Folder() / text::PathFromUtf8("Závod 2");
        fs::create_directory(other);
        // Now the value differs from the one in the file, so the line is written anew, in UTF-8.
        config.Dir = text::Utf8(other);
        QVERIFY(settings::SaveConnection(config, Ini()));
        QCOMPARE(FileBytes(Ini()), QByteArray::fromStdString(file(text::Utf8(other), "10.0.0.2") +
                                                             "\r\n[Settings]\r\nNAT=1\r\nCLUB=0\r\n"));
        settings::TConfig again;
        settings::LoadConfig(again, Ini());
        QCOMPARE(Q(again.Dir), Q(text::Utf8(other)));
        QVERIFY(fs::is_directory(text::PathFromUtf8(again.Dir)));
    }

    // The disk fills up in the middle of a save.
    void aWriteThatFailsKeepsTheOldFile() {
        const std::string before = "[ID]\nUser=7\n\n[Chronyx]\nIP=10.0.0.1\n";
        WriteBytes(Ini(), before);
        settings::TConfig config;
        settings::LoadConfig(config, Ini());
        // Long enough that the new content cannot fit into the 16 bytes allowed below, so the
        // write breaks off partway.
        config.Dir = "D:\\" + std::string(200, 'd');
        QString message;
        {
            // The limit ends with this block; the repeated save further down needs it gone.
            const testsupport::FileSizeLimit limit(16);
            if (!limit.active()) {
                QSKIP("cannot limit the size of written files here");
            }
            message = Q(settings::SaveConnection(config, Ini()).reason.Czech());
        }
        QVERIFY2(message.contains(u"zápis se nezdařil"_s), qPrintable(message));
        QVERIFY2(message.contains(u"Soubor zůstal beze změny."_s), qPrintable(message));
        // The old content must be complete, not cut at 16 bytes: a save may not shorten the file
        // before the new content is fully written.
        QCOMPARE(Q(ReadBytes(Ini())), Q(before));
        QCOMPARE(Listing(Folder()), std::vector<std::string>{"orvana_ruru.ini"});

        QVERIFY(settings::SaveConnection(config, Ini())); // with room again, the same save goes through
        settings::TConfig again;
        settings::LoadConfig(again, Ini());
        QCOMPARE(Q(again.Dir), Q(config.Dir));
    }

    void passwordRoundTrip_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"tajne123"_s << u"tajne123"_s;
        QTest::newRow("accents") << u"Žluťoučký kůň úpěl"_s << u"Žluťoučký kůň úpěl"_s;
        // These characters have a meaning in an INI file, but the stored form is hex, so they
        // cannot break the line they are written to.
        QTest::newRow("quotes and INI characters") << u"he\"s'lo;#=[x]"_s << u"he\"s'lo;#=[x]"_s;
        QTest::newRow("surrounding blanks are trimmed") << u"  heslo \t"_s << u"heslo"_s;
        QTest::newRow("long") << QString(300, u'x') << QString(300, u'x');
    }

    void passwordRoundTrip() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        settings::TConfig config;
        config.Code = settings::EncodePassword(typed.toStdString());
        QVERIFY(IsLowerHex(config.Code));
        QVERIFY(settings::SaveConnection(config, Ini()));

        const std::string stored = ReadBytes(Ini());
        // Neither the password nor its plain hex, the form older files hold, may appear anywhere
        // in the file.
        QVERIFY(stored.find(expected.toStdString()) == std::string::npos);
        QVERIFY(stored.find(HexOf(expected.toStdString())) == std::string::npos);

        settings::TConfig loaded;
        settings::LoadConfig(loaded, Ini());
        QCOMPARE(Q(loaded.Code), Q(config.Code));
        QCOMPARE(Q(settings::DecodePassword(loaded)), expected);
        QCOMPARE(Q(loaded.Code), Q(config.Code)); // the protected form needs no upgrade
    }

    void anEmptyPasswordIsStoredEmpty() {
        // A password of blanks is trimmed to nothing and then treated like an empty one: it is
        // stored as an empty string, not as a protected empty value.
        QCOMPARE(Q(settings::EncodePassword("")), u""_s);
        QCOMPARE(Q(settings::EncodePassword(" \t ")), u""_s);
        settings::TConfig config;
        QCOMPARE(Q(settings::DecodePassword(config)), u""_s);
        QCOMPARE(Q(config.Code), u""_s);
    }

    void olderPlainHexIsReadAndUpgraded_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower case") << u"74616a6e65"_s << u"tajne"_s;
        QTest::newRow("upper case") << u"74616A6E65"_s << u"tajne"_s;
        // The digits are taken in pairs and the lone one at the end is dropped: 74616a6e653 reads
        // as 74 61 6a 6e 65, which is "tajne".
        QTest::newRow("odd digit count") << u"74616a6e653"_s << u"tajne"_s;
        QTest::newRow("accents") << Q(HexOf("Žluťoučký kůň")) << u"Žluťoučký kůň"_s;
        // U+00A0 follows directly on the C1 control characters, which end at U+009F. It marks the
        // first value after that range that must be accepted.
        QTest::newRow("no-break space, the first character after the controls")
            << Q(HexOf("ta\u00A0jne")) << u"ta\u00A0jne"_s;
        // With its single digit dropped nothing is left, so the password is empty and Code is
        // cleared as well.
        QTest::newRow("one digit alone is an empty password") << u"7"_s << u""_s;
    }

    void olderPlainHexIsReadAndUpgraded() {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        settings::TConfig config;
        config.Code = code.toStdString();
        // DecodePassword changes the config it is given: after reading an older value it puts the
        // protected form into Code, so the upgrade reaches the file with the next SaveConnection.
        QCOMPARE(Q(settings::DecodePassword(config)), expected);
        if (expected.isEmpty()) {
            QCOMPARE(Q(config.Code), u""_s);
            return;
        }
        QVERIFY(IsLowerHex(config.Code));
        // The first ten digits of the old value must be gone from the new one. They are lowered
        // first because the protected form is lower-case hex and an upper-case search would find
        // nothing.
        QVERIFY(config.Code.find(code.left(10).toLower().toStdString()) == std::string::npos);

        // The next save of the connection values holds only the protected form.
        QVERIFY(settings::SaveConnection(config, Ini()));
        QVERIFY(ReadBytes(Ini()).find(code.toLower().left(10).toStdString()) == std::string::npos);
        settings::TConfig loaded;
        settings::LoadConfig(loaded, Ini());
        QCOMPARE(Q(settings::DecodePassword(loaded)), expected);
        QCOMPARE(Q(loaded.Code), Q(config.Code));
    }

    // The operator types such a password again; the stored value stays as it
    // was, it may still be readable for its own user or key.
    void anUnusableStoredValueGivesAnEmptyPassword_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("not hex") << u"heslo123"_s;
        QTest::newRow("hex with a blank inside") << u"7461 6a6e65"_s;
        QTest::newRow("hex of control bytes") << u"0001020304"_s;
        QTest::newRow("hex of DEL") << u"74617f6a6e65"_s;
        // The bytes c2 85 are valid UTF-8 for U+0085, a control character, so the value is refused
        // for its content and not for its encoding.
        QTest::newRow("hex of a C1 control character") << u"7461c2856a6e65"_s;
        // The byte c3 needs a continuation byte after it, and 28 is not one.
        QTest::newRow("hex of invalid UTF-8") << u"c328a1ff"_s;
        QTest::newRow("a protected value cut short") << Q(settings::EncodePassword("tajne").substr(0, 60));
        QTest::newRow("a protected value with one byte changed") << [] {
            std::string code = settings::EncodePassword("tajne");
            // Swaps the last digit for another valid one, so the value keeps its length and is
            // still hex. Only a check of the protected content can notice the change.
            code[code.size() - 1] = code.back() == '0' ? '1' : '0';
            return Q(code);
        }();
    }

    void anUnusableStoredValueGivesAnEmptyPassword() {
        QFETCH(QString, code);
        settings::TConfig config;
        config.Code = code.toStdString();
        QCOMPARE(Q(settings::DecodePassword(config)), u""_s);
        // Code must stay exactly as it was, unlike after a successful decode of the older form.
        QCOMPARE(Q(config.Code), code);
    }

    void aValueProtectedUnderAnotherKeyGivesAnEmptyPassword() {
#ifdef Q_OS_WIN
        QSKIP("Windows protects with the logged-on user's DPAPI key; no other user's key can be taken here");
#endif
        settings::TConfig config;
        config.Code = settings::EncodePassword("tajne");
        const std::string stored = config.Code;

        QTemporaryDir otherUser;
        UseConfigHome(otherUser);
        // Encoding creates a key in the second home. Without it the decode below would fail for
        // want of a key, not because the key is a different one.
        QVERIFY(!settings::EncodePassword("jine").empty()); // that user has a key of their own
        QCOMPARE(Q(settings::DecodePassword(config)), u""_s);
        QCOMPARE(Q(config.Code), Q(stored));

        UseConfigHome(configHome_);
        // With the first home back in place the same value decodes again, which is why a failed
        // decode may not clear or replace it.
        QCOMPARE(Q(settings::DecodePassword(config)), u"tajne"_s);
    }

    void theKeyIsCreatedForTheUserOnly() {
#ifdef Q_OS_WIN
        QSKIP("the key file is the protection off Windows; Windows protects with DPAPI (test_windows)");
#else
        QTemporaryDir home;
        UseConfigHome(home);
        // Called before a key exists, so the failure must come from the missing key file whatever
        // the blob holds.
        const auto withoutKey = platform::UnprotectSecret(std::string(64, 'x'));
        QVERIFY(!withoutKey);
        QVERIFY(withoutKey.reason.find("secret.key cannot be read") != std::string::npos);
        QVERIFY(!fs::exists(KeyFile(home).parent_path())); // unprotecting creates no key

        const auto blob = platform::ProtectSecret("tajne");
        QVERIFY(blob);
        struct stat info {};
        QCOMPARE(::stat(KeyFile(home).c_str(), &info), 0);
        // The mask 07777 takes in the set-user, set-group and sticky bits too, so the mode must be
        // exactly read and write for the owner.
        QCOMPARE(info.st_mode & 07777U, 0600U);
        QCOMPARE(static_cast<long long>(info.st_size), 32LL);
        QCOMPARE(::stat(KeyFile(home).parent_path().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777U, 0700U);
        // The key file stands alone in its folder, so creating it leaves no temporary file behind.
        QCOMPARE(Listing(KeyFile(home).parent_path()), std::vector<std::string>{"secret.key"});
        QCOMPARE(platform::UnprotectSecret(blob.value).value, std::string("tajne"));
#endif
    }

    void aDamagedKeyFileIsNeverReplaced_data() {
        // The lengths are 0, 5 and 64 bytes, none of them the 32 bytes of a key that the store
        // creates itself.
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("too short") << QByteArray("12345");
        QTest::newRow("too long") << QByteArray(64, 'k');
    }

    void aDamagedKeyFileIsNeverReplaced() {
#ifdef Q_OS_WIN
        QSKIP("the key file is the protection off Windows; Windows protects with DPAPI (test_windows)");
#endif
        QFETCH(QByteArray, key);
        QTemporaryDir home;
        UseConfigHome(home);
        fs::create_directories(KeyFile(home).parent_path());
        WriteBytes(KeyFile(home), key.toStdString());

        // Protecting must fail instead of making a new key, because a new key would make values
        // protected under the old one unreadable for good.
        const auto refused = platform::ProtectSecret("tajne");
        QVERIFY(!refused);
        QVERIFY(refused.reason.find("tajne") == std::string::npos); // the reason never holds the secret
        // EncodePassword has no way to report a reason; it answers a failed protection with an
        // empty string.
        QCOMPARE(Q(settings::EncodePassword("tajne")), u""_s);
        settings::TConfig config;
        config.Code = "74616a6e65"; // the older form stays when it cannot be protected
        // The password is still readable from plain hex without a key. Only the upgrade fails, so
        // Code keeps its older form and the password is not lost.
        QCOMPARE(Q(settings::DecodePassword(config)), u"tajne"_s);
        QCOMPARE(Q(config.Code), u"74616a6e65"_s);
        QCOMPARE(QByteArray::fromStdString(ReadBytes(KeyFile(home))), key);
    }

    // Two station processes started together: both must end with the same key.
    void concurrentFirstUseAgreesOnOneKey() {
        QTemporaryDir home;
        UseConfigHome(home);
        // Sized in advance, so each thread writes to its own element and no reallocation moves the
        // elements while the threads run.
        std::vector<orvana::Result<std::string>> blobs(4);
        std::vector<std::thread> threads;
        for (auto& blob : blobs) {
            threads.emplace_back([&blob] { blob = platform::ProtectSecret("tajne"); });
        }
        // The results may be read only after every thread has finished, since nothing else orders
        // the writes before the reads.
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& blob : blobs) {
            QVERIFY(blob);
            // A thread that had used a key of its own, later overwritten by another, would have
            // produced a blob that cannot be opened with the key that remains.
            QCOMPARE(platform::UnprotectSecret(blob.value).value, std::string("tajne"));
        }
#ifndef Q_OS_WIN
        // Off Windows the key is a file, made once whoever comes first.
        QCOMPARE(Listing(KeyFile(home).parent_path()), std::vector<std::string>{"secret.key"});
#endif
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output is included below it,
// where the full class definition is already visible.
ORVANA_TEST_CLASS(SettingsTest)
#include "tst_settings.moc"
