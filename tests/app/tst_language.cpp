// The windows' language: chosen by the setting or the system, and in English
// no text of the main window or the journal window left in Czech.
#include "app/dialogs.h"
#include "app/language.h"
#include "app_helpers.h"
#include "settings/settings.h"
#include "station/translated.h"
#include "testmain.h"
#include "testpaths.h"
#include "text/utf8.h"
#include "ui_formmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;
using language::Language;

namespace {

// The English catalogue in the repository: Czech source -> English; unfinished ones counted.
std::map<QString, QString> Catalogue(int& unfinished) {
    std::map<QString, QString> texts;
    const QByteArray ts = testsupport::Bytes(
        testsupport::ReadBytes(testsupport::SourceDir() / "src" / "app" / "i18n" / "orvana_en.ts"));
    QXmlStreamReader xml(ts);
    // Kept across loop turns: a translation is filed under the source text read last, so the
    // source must come before its translation in each entry.
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == u"source"_s) {
            source = xml.readElementText();
        } else if (xml.name() == u"translation"_s) {
            // The attributes are read before readElementText(), which moves the reader on to the
            // closing tag, where they are gone.
            if (xml.attributes().value(u"type"_s) == u"unfinished"_s) {
                ++unfinished;
            }
            // The key is the Czech text alone, without its context, so a source that appears twice
            // keeps the translation read last.
            texts[source] = xml.readElementText();
        }
    }
    return texts;
}

// Every text a person sees in a window: captions, labels, buttons, entries,
// placeholders, tooltips and column headings of the visible widgets.
QStringList VisibleTexts(QWidget& window) {
    QStringList texts{window.windowTitle()};
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would show if the window did, so labels hidden at
        // this moment are left out, while the window itself need not be on screen.
        if (!w->isVisibleTo(&window)) {
            continue;
        }
        texts << w->toolTip();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            texts << button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            texts << edit->placeholderText();
        } else if (auto* view = qobject_cast<QTreeView*>(w)) {
            // The headings come from the model, so a tree view must have its model set before this
            // runs.
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                texts << view->model()->headerData(c, Qt::Horizontal).toString();
            }
        }
    }
    // A null QString compares equal to an empty one, so this drops the empty tooltips and captions
    // as well.
    texts.removeAll(QString());
    return texts;
}

} // namespace

// Qt Test runs the private slots one after another in the order declared, and a slot ending in
// _data supplies the rows for the slot of the same name. The tests share no members: each makes
// its own translations and windows, which end with the slot.
class LanguageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choice_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("saidInJournal");
        QTest::newRow("cs over an English system") << u"cs"_s << u"en_US"_s << false << false;
        // The blanks and capitals are deliberate: " EN " must count as "en" and not be reported as
        // an unknown word.
        QTest::newRow("EN over a Czech system") << u" EN "_s << u"cs_CZ"_s << true << false;
        QTest::newRow("Czech system") << QString() << u"cs_CZ"_s << false << false;
        QTest::newRow("Slovak system") << QString() << u"sk_SK"_s << false << false;
        QTest::newRow("German system") << QString() << u"de_DE"_s << true << false;
        // An unknown word is reported and the system's language decides, as with an empty setting:
        // "fr" over cs_CZ gives Czech, "klingon" over pl_PL gives English.
        QTest::newRow("unknown word, Czech system") << u"fr"_s << u"cs_CZ"_s << false << true;
        QTest::newRow("unknown word, other system") << u"klingon"_s << u"pl_PL"_s << true << true;
    }
    void choice() {
        QFETCH(QString, setting);
        QFETCH(QString, system);
        QFETCH(bool, english);
        QFETCH(bool, saidInJournal);
        // The locale is built from the row's name, so the result does not depend on the language
        // of the computer running the test.
        const auto choice = language::Choose(setting.toStdString(), QLocale(system));
        QCOMPARE(choice.language == Language::English, english);
        QCOMPARE(!choice.problem.isEmpty(), saidInJournal);
    }

    void catalogueIsComplete() {
        int unfinished = 0;
        const auto texts = Catalogue(unfinished);
        // An empty catalogue has no unfinished entries either and would pass the next check, so a
        // minimum size is required first.
        QVERIFY(texts.size() > 50);
        QCOMPARE(unfinished, 0);
    }

    void englishLeavesNoCzechText() {
        int unfinished = 0;
        const auto catalogue = Catalogue(unfinished);
        // Made before the window, so that texts set while the window is built already find the
        // translations. As locals are destroyed in reverse order, it also outlives the window.
        const language::Translations english(Language::English);
        QVERIFY(english.Loaded());
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        // From here to F2 each step brings up another text that a fresh window does not show, and
        // waits for it where it arrives later. A text still hidden when the windows are read would
        // go unchecked.
        s->pc.Send("SYNC;1\n");
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblConChronyx->text(), u"connected"_s, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ui.lblLastWeb->text() != u"web –"_s, 5000);
        // The delay is given in milliseconds and shown in seconds: 420 becomes "0.42 s", with the
        // English decimal point.
        Q_EMIT s->engine->Deliveries().finishDelivered(420);
        Q_EMIT s->engine->Offer().updateOffered(u"9.9.9.9"_s, u"(1.0 MB)"_s);
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblLatency->text(), u"finish → web 0.42 s"_s, 2000);
        QTest::keyClick(s->window.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(s->journalWindow->isVisible(), 2000);

        static const QRegularExpression czechLetters(u"[áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ]"_s);
        QStringList seen;
        // The casts give both pointers one type, which the braced list needs for the loop to
        // deduce its element type.
        for (QWidget* window :
             {static_cast<QWidget*>(s->window.get()), static_cast<QWidget*>(s->journalWindow.get())}) {
            for (const QString& text : VisibleTexts(*window)) {
                seen << text;
                const auto known = catalogue.find(text);
                // A text equal to a Czech source fails, unless its translation is the same word.
                // This catches Czech without accents, such as "Server Orvana"; the letter check
                // after it catches texts with values filled in, which match no catalogue key.
                QVERIFY2(known == catalogue.end() || known->second == text,
                         qPrintable(u"left in Czech: "_s + text));
                QVERIFY2(!text.contains(czechLetters), qPrintable(u"Czech letters: "_s + text));
            }
        }
        // The check saw the window's own words.
        QVERIFY(seen.contains(u"Save"_s));
        QVERIFY(seen.contains(u"Orvana server"_s));
        QVERIFY(seen.contains(u"Copy"_s));
        // Only the beginning is compared, as the rest of this text is left open here.
        QVERIFY(std::any_of(seen.begin(), seen.end(),
                            [](const QString& t) { return t.startsWith(u"waiting "_s); }));
    }

    // The operator texts of the libraries below the window (here a settings
    // save refused) reach the operator in English, their values filled in.
    void libraryTextInEnglish() {
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path file = testsupport::PathOf(dir) / "orvana_ruru.ini";
        // The length is given because the string would otherwise end at the zero byte: 2 + 1 + 8 =
        // 11 bytes. That byte makes the existing file something other than text, which is what
        // gets the save refused.
        testsupport::WriteBytes(file, std::string("no\0settings", 11));
        const auto saved = settings::SaveConnection(settings::TConfig{}, file);
        QVERIFY(!saved);
        // Loaded after the refusal, so the reason was made without English in place and
        // Translated() has to turn it into English when it is shown.
        const language::Translations english(Language::English);
        QVERIFY(english.Loaded());
        QCOMPARE(station::Translated(saved.reason),
                 u"Could not save the settings to the file “%1”: the existing file is not a text settings "
                 "file. The file was left unchanged."_s.arg(
                     // The message names the file with the system's own separators.
                     QString::fromStdString(text::Utf8(std::filesystem::path(file).make_preferred()))));
    }

    void czechStaysAsWritten() {
        // No Translations object is made here. The test relies on the English one of the slot
        // before having lost its effect when it was destroyed.
        auto s = testsupport::StartRaceWindow();
        auto& ui = s->window->Controls();
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblConChronyx->text(), u"připojeno"_s, 5000);
        QCOMPARE(ui.btnStart->text(), u"Uložit"_s);
        QCOMPARE(ui.Label4->text(), u"Server Orvana"_s);
        QCOMPARE(s->journalWindow->CopyButton().text(), u"Kopírovat"_s);
    }

    // The folder dialog, as the window opens it, speaks the window's
    // language through Qt's own translations and opens at the folder asked.
    void folderDialogSpeaksTheWindowsLanguage_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("Czech") << false << u"Zrušit"_s;
        QTest::newRow("English") << true << u"Cancel"_s;
    }
    void folderDialogSpeaksTheWindowsLanguage() {
        QFETCH(bool, english);
        QFETCH(QString, cancel);
        const language::Translations translations(english ? Language::English : Language::Czech);
        QTemporaryDir start;
        QWidget owner;
        owner.show();
        QString seenCancel;
        QString seenFolder;
        bool seen = false;
        // The dialog runs its own loop: it is read and closed from a timer.
        QTimer poll;
        poll.setInterval(20);
        // The lambda holds the locals by reference, so the timer must not outlive them. It ticks
        // inside the loop that ChooseFolder() runs.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Early ticks can come before the dialog is up; returning leaves the timer running,
            // and the next tick looks again.
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            for (auto* box : dialog->findChildren<QDialogButtonBox*>()) {
                if (QPushButton* button = box->button(QDialogButtonBox::Cancel)) {
                    // The ampersand marks the shortcut letter and is no part of the word:
                    // "&Cancel" is compared as "Cancel".
                    seenCancel = button->text().remove(u'&');
                }
            }
            seenFolder = dialog->directory().absolutePath();
            seen = true;
            // Rejecting ends the dialog's loop, so ChooseFolder() returns; everything wanted from
            // the dialog must be read before this.
            dialog->reject();
        });
        poll.start();
        QElapsedTimer bound;
        bound.start();
        // Without this limit a dialog that the poll does not recognise would keep ChooseFolder()
        // from returning, and the test would hang.
        QTimer::singleShot(10000, [] {
            if (auto* dialog = QApplication::activeModalWidget()) {
                dialog->close(); // a dialog the test could not read ends anyway
            }
        });
        QtDialogs dialogs;
        const QString chosen = dialogs.ChooseFolder(&owner, u"Vyber složku"_s, start.path());
        poll.stop();
        // A dialog closed by the time limit also gives an empty choice, so this flag tells whether
        // the poll really read it.
        QVERIFY(seen);
        QVERIFY(chosen.isEmpty());
        QCOMPARE(seenCancel, cancel);
        QCOMPARE(seenFolder, QDir(start.path()).absolutePath());
    }

    void infoPageHasAnEnglishTwin() {
        const auto czech = testsupport::SourceDir() / "src" / "info" / "page" / "info.htm";
        QCOMPARE(language::InfoPage(czech, Language::Czech), czech);
        QCOMPARE(language::InfoPage(czech, Language::English), czech.parent_path() / "info_en.htm");
        QVERIFY(testsupport::ReadBytes(czech.parent_path() / "info_en.htm").find("lang=\"en\"") !=
                std::string::npos);
        // The English page shows the English window: pictures of its own,
        // there beside it and beside the program, none of the Czech page's.
        static const QRegularExpression picture(u"<img[^>]*src=\"([^\"]+)\""_s);
        // The pattern is static, so the lambda uses it without a capture. Each picture found is
        // the src value as written in the page, relative to the page's folder.
        const auto pictures = [](const std::filesystem::path& page) {
            QStringList found;
            const QString text = QString::fromStdString(testsupport::ReadBytes(page));
            for (auto match = picture.globalMatch(text); match.hasNext();) {
                found << match.next().captured(1);
            }
            return found;
        };
        const QStringList english = pictures(czech.parent_path() / "info_en.htm");
        // With no pictures found the loop below would check nothing and pass.
        QVERIFY(!english.isEmpty());
        for (const QString& file : english) {
            QVERIFY2(!pictures(czech).contains(file), qPrintable(file));
            QVERIFY2(std::filesystem::exists(czech.parent_path() / file.toStdString()), qPrintable(file));
            QVERIFY2(std::filesystem::exists(testsupport::BinaryDir() / "bin" / file.toStdString()),
                     qPrintable(file));
        }
        // Without a twin, the Czech page.
        const auto lonely = testsupport::BinaryDir() / "no-such-page.htm";
        // The path comes back unchanged, just as the Czech page's does when Czech is asked for.
        QCOMPARE(language::InfoPage(lonely, Language::English), lonely);
    }
};

// The include that follows brings in the moc code for a Q_OBJECT class defined in a .cpp file, so
// it must stay below the class.
ORVANA_TEST_CLASS(LanguageTest)
#include "tst_language.moc"
