// The settings editor on its own, as the window drives it: the entries it
// takes or refuses, the file it writes, a file that cannot be written, and
// the rehearsal address it reports.
#include "station/journal.h"
#include "station/publisher.h"
#include "station/settingseditor.h"
#include "station_settings.h"
#include "testmain.h"
#include "testpaths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Drives a settings editor against real files in a temporary folder and checks three things after
// each action: the signals it emits, the values it holds in memory and what reaches the disk. Most
// tests start from a rig whose file is already written and loaded, then call the editor as the
// window would. The tests concerned with loading itself build their own editor, so that a spy or
// the journal is in place before the file is read.
struct Rig {
    QTemporaryDir dir;
    station::EngineOptions options;
    // Held by pointer because the editor is made only after the constructor has filled the options
    // and written the file. Declared after the folder, it is destroyed before the folder is
    // removed.
    std::unique_ptr<station::SettingsEditor> editor;

    Rig() {
        const auto folder = testsupport::PathOf(dir);
        options.settingsFile = folder / "orvana_ruru.ini";
        options.outboxFile = folder / "outbox.json";
        testsupport::StationSettings settings;
        settings.timingDir = folder / "chronyx";
        settings.webBaseUrl = "http://127.0.0.1:8080";
        testsupport::WriteStationSettings(options.settingsFile, settings);
        editor = std::make_unique<station::SettingsEditor>(options);
        // Loading happens here, before a test can attach a spy, so the counts in the tests cover
        // only what follows.
        editor->Load();
    }

    // Reads the file afresh on each call, so a check sees what was really written and not the
    // editor's memory. A file that cannot be opened gives an empty string.
    std::string FileText() const {
        std::ifstream in(options.settingsFile);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

} // namespace

class SettingsEditorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changedEntriesAreWrittenAndStartTheLink() {
        Rig rig;
        QSignalSpy saved(rig.editor.get(), &station::SettingsEditor::connectionSaved);
        // The blanks around 42 are there on purpose: both the value in memory and the line in the
        // file must come out without them.
        rig.editor->SaveConnection(Entries{u" 42 "_s, u"tajné"_s, u"192.168.1.20"_s, u"C:\\Data"_s});
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.front().at(0).toBool(), true);
        QCOMPARE(rig.editor->Config().User, std::string("42"));
        QCOMPARE(rig.editor->Password(), std::string("tajné"));
        const std::string text = rig.FileText();
        QVERIFY2(text.find("IP=192.168.1.20") != std::string::npos, text.c_str());
        QVERIFY(text.find("User=42") != std::string::npos);
        // The password is stored protected, never as typed.
        QVERIFY(text.find("tajné") == std::string::npos);
    }

    void timingPcEntryRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("address") << u"10.0.0.7"_s << true;
        QTest::newRow("localhost with blanks") << u" LocalHost "_s << true;
        // A name is refused even though a network might resolve it; of the names tried here only
        // localhost passes, in any mix of case.
        QTest::newRow("host name") << u"casomira"_s << false;
        QTest::newRow("two dots") << u"192.168.1"_s << false;
    }

    void timingPcEntryRules() {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        Rig rig;
        // Taken before the save, because a refused entry must leave exactly this address in force.
        const std::string before = rig.editor->Config().IP;
        QSignalSpy restored(rig.editor.get(), &station::SettingsEditor::ipRestored);
        rig.editor->SaveConnection(Entries{u"123"_s, u"heslo"_s, typed, u"C:\\Data"_s});
        if (taken) {
            QCOMPARE(restored.size(), 0);
            // Only the blanks go: " LocalHost " is kept as "LocalHost", its capitals untouched.
            QCOMPARE(QString::fromStdString(rig.editor->Config().IP), typed.trimmed());
        } else {
            QCOMPARE(restored.size(), 1);
            QCOMPARE(restored.front().at(0).toString(), QString::fromStdString(before));
            // The second argument quotes the refused entry, so the operator can see what was wrong
            // with it.
            QVERIFY(restored.front().at(1).toString().contains(typed));
            QCOMPARE(rig.editor->Config().IP, before);
        }
    }

    // A settings file that cannot be written never stops the race: the
    // operator is told, and the link starts with the entries in memory.
    void unwritableFileWarnsAndTheStationGoesOn() {
        Rig rig;
        // The rig has already written a file under this name, and a folder cannot be created while
        // it is there.
        QFile::remove(QString::fromStdU16String(rig.options.settingsFile.u16string()));
        // A folder where the file should be: it cannot be replaced.
        std::filesystem::create_directory(rig.options.settingsFile);
        QSignalSpy warnings(rig.editor.get(), &station::SettingsEditor::settingsNotSaved);
        QSignalSpy saved(rig.editor.get(), &station::SettingsEditor::connectionSaved);
        rig.editor->SaveConnection(Entries{u"77"_s, u"heslo"_s, u"10.0.0.7"_s, u"C:\\Data"_s});
        QCOMPARE(warnings.size(), 1);
        QVERIFY(!warnings.front().at(0).toString().isEmpty());
        // The save signal must come in spite of the warning.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(rig.editor->Config().User, std::string("77"));
    }

    void rehearsalAddressIsReported_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("rehearsal") << u"http://127.0.0.1:8080"_s << u"127.0.0.1:8080"_s;
        QTest::newRow("built-in") << u"https://live.orvana.cz"_s << QString();
        QTest::newRow("none in the file") << QString() << QString();
    }

    // The rig is not used here: it loads in its constructor, and a report made during loading
    // would be over before a spy could listen.
    void rehearsalAddressIsReported() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        station::EngineOptions options;
        options.settingsFile = testsupport::PathOf(dir) / "orvana_ruru.ini";
        options.outboxFile = testsupport::PathOf(dir) / "outbox.json";
        testsupport::StationSettings settings;
        settings.webBaseUrl = url.toStdString();
        testsupport::WriteStationSettings(options.settingsFile, settings);
        if (url.isEmpty()) {
            // No [WEB] URL line at all.
            std::ofstream(options.settingsFile) << "[ID]\nUser=123\n";
        }
        station::SettingsEditor editor(options);
        QSignalSpy rehearsal(&editor, &station::SettingsEditor::rehearsalServer);
        editor.Load();
        QCOMPARE(rehearsal.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty()) {
            QCOMPARE(rehearsal.front().at(0).toString(), shown);
        }
        // Holds for the row without a URL line too: the editor then still has an address to use,
        // and reports no rehearsal.
        QCOMPARE(editor.Config().URL.empty(), false);
    }

    // Without a settings file: the journal says so, the start-up's own save
    // of what it read (the defaults) is no save of the operator's, and what
    // is missing is said; the operator's save afterwards is journalled once.
    void firstStartIsNoSaveOfTheOperators() {
        QTemporaryDir dir;
        station::JournalOptions journalOptions;
        journalOptions.echo = false;
        station::Journal journal(journalOptions);
        // Installed before the editor exists, so that the lines logged while loading are caught.
        journal.Install();
        station::EngineOptions options;
        options.settingsFile = testsupport::PathOf(dir) / "orvana_ruru.ini";
        options.outboxFile = testsupport::PathOf(dir) / "outbox.json";
        station::SettingsEditor editor(options);
        QSignalSpy missing(&editor, &station::SettingsEditor::entriesMissing);
        // Delivers what is pending before searching, as otherwise a line just logged could be
        // missed. It matches the full text of an entry, not the wording shown to the operator.
        const auto lines = [&journal](const QString& part) {
            journal.Deliver();
            QList<station::JournalEntry> found;
            for (const auto& e : journal.Latest()) {
                if (e.text.contains(part)) {
                    found << e;
                }
            }
            return found;
        };

        editor.Load();
        editor.ShowAndSave();
        const auto none = lines(u"no settings file at"_s);
        QCOMPARE(none.size(), 1);
        QCOMPARE(none.first().level, station::LogLevel::Info);
        QVERIFY(!none.first().shown.isEmpty());
        QVERIFY(lines(u"connection settings saved"_s).isEmpty());
        QCOMPARE(missing.size(), 1);
        QCOMPARE(missing.last(), (QVariantList{true, true, true}));
        // The defaults are in the file, as the start-up has always written them.
        QVERIFY(std::filesystem::exists(options.settingsFile));

        editor.SaveConnection(Entries{u"12"_s, u"heslo"_s, u"localhost"_s, QString()});
        QCOMPARE(lines(u"connection settings saved: user \"12\", password set"_s).size(), 1);
        QCOMPARE(missing.last(), (QVariantList{false, false, true}));
        // The folder comes from the first argument, while the entries passed along still have
        // theirs empty; the third flag, the one for the folder, clears all the same.
        editor.ChooseFolder(u"C:\\Data"_s, Entries{u"12"_s, u"heslo"_s, u"localhost"_s, QString()});
        QCOMPARE(missing.last(), (QVariantList{false, false, false}));
    }
};

ORVANA_TEST_CLASS(SettingsEditorTest)
#include "tst_settingseditor.moc"
