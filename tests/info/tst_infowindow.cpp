// The info window on the offscreen platform: the page read afresh at every
// showing, local pages shown inside, other links handed to the desktop, Esc.
#include "info/formhelp.h"
#include "testmain.h"
#include "testpaths.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <algorithm>

using namespace Qt::StringLiterals;
using testsupport::WriteBytes;

// Receives the links that the window hands to the desktop, in place of a browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Links in the order they arrived. The one catcher serves the whole run, so a test that counts
    // links clears this list first. localLinkOpensInside expects it empty without clearing it, and
    // so relies on running before otherLinksGoToTheDesktop.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this slot by its name at run time, so renaming it means changing the
    // strings in initTestCase too; the compiler would not notice.
    void open(const QUrl& url) { opened << url; }
};

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the test of the same name. The tests share one temporary directory and one
// catcher, so pages and links left by one test are there for the next.
class InfoWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    LinkCatcher catcher;

    // Nothing exists at this path until a test writes it: windowAsDesigned and
    // opensWhollyOnTheScreen run before the first write and need no page.
    QString Page() const { return dir.filePath(u"info.htm"_s); }

    // Emits the view's own signal, which spares the test from finding the link's place on the
    // page. The address goes in as given, so a relative one reaches the window unresolved.
    static void ClickAnchor(TFormHelp& help, const QString& href) {
        Q_EMIT help.View().anchorClicked(QUrl(href));
    }

private Q_SLOTS:
    void initTestCase() {
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        QDesktopServices::setUrlHandler(u"mailto"_s, &catcher, "open");
    }
    void cleanupTestCase() {
        // The handlers hold for the whole process, so they are taken off while the catcher still
        // exists.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QDesktopServices::unsetUrlHandler(u"mailto"_s);
    }

    void windowAsDesigned() {
        TFormHelp help(Page().toStdString());
        QCOMPARE(help.windowTitle(), u"Orvana Ruru - Info"_s);
        QCOMPARE(help.size(), QSize(517, 416));
        QVERIFY(!(help.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(help.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    // Opened over a main window near an edge of the screen (or partly off
    // it), the info window is wholly on the screen; over a main window in
    // the middle, it is centred on it.
    void opensWhollyOnTheScreen_data() {
        QTest::addColumn<QPoint>("ownerAt");
        // (-1, -1) is a mark for "centre the owner", not a position; the test compares against it
        // twice.
        QTest::newRow("middle") << QPoint(-1, -1);
        QTest::newRow("bottom right") << QPoint(10000, 10000);
        QTest::newRow("top left, partly off") << QPoint(-200, -150);
        QTest::newRow("right edge") << QPoint(10000, 40);
    }
    void opensWhollyOnTheScreen() {
        QFETCH(QPoint, ownerAt);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget owner;
        owner.resize(361, 513);
        QPoint at = ownerAt;
        if (at == QPoint(-1, -1)) {
            at = screen.center() - QPoint(owner.width() / 2, owner.height() / 2);
        }
        // At least a third of the owner stays on the screen, so 10000 means "as far as allowed".
        // On a screen 800 wide starting at 0, right() is 799, and x is at most 800 - 361 / 3 =
        // 680. Negative positions pass unchanged, which leaves the owner partly off at the top
        // left.
        at.setX(std::min(at.x(), screen.right() + 1 - owner.width() / 3));
        at.setY(std::min(at.y(), screen.bottom() + 1 - owner.height() / 3));
        owner.move(at);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TFormHelp help(Page().toStdString());
        help.ShowBeside(owner);
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        QVERIFY2(screen.contains(help.frameGeometry()),
                 qPrintable(u"%1,%2 %3x%4"_s.arg(help.frameGeometry().x())
                                .arg(help.frameGeometry().y())
                                .arg(help.frameGeometry().width())
                                .arg(help.frameGeometry().height())));
        if (ownerAt == QPoint(-1, -1)) {
            // Two pixels of slack, both axes added together, because centres are whole pixels: an
            // odd height such as 513 and an even one such as 416 have no common middle.
            QVERIFY((help.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <= 2);
        }
    }

    void missingPageLeavesViewEmpty() {
        TFormHelp help(dir.filePath(u"none.htm"_s).toStdString());
        help.show();
        QVERIFY(help.View().toPlainText().isEmpty());
    }

    void editedPageShowsAtNextOpening() {
        WriteBytes(Page(), "<p>Verze jedna</p>");
        TFormHelp help(Page().toStdString());
        help.show();
        QVERIFY(help.View().toPlainText().contains(u"Verze jedna"_s));
        help.close();
        WriteBytes(Page(), "<p>Verze dvě: žluťoučký kůň</p>");
        // The same object is shown a second time, so the new text can come only from reading the
        // file again, not from constructing the window.
        help.show();
        QVERIFY(help.View().toPlainText().contains(u"Verze dvě: žluťoučký kůň"_s));
    }

    void localLinkOpensInside() {
        WriteBytes(Page(), "<a href=\"druha.htm\">dál</a>");
        WriteBytes(dir.filePath(u"druha.htm"_s), "<p>Druhá stránka</p>");
        TFormHelp help(Page().toStdString());
        help.show();
        // The address is relative and the second page lies beside the first, so the window has to
        // look for it in the directory of its own page.
        ClickAnchor(help, u"druha.htm"_s);
        QVERIFY(help.View().toPlainText().contains(u"Druhá stránka"_s));
        QVERIFY(catcher.opened.isEmpty());
    }

    void otherLinksGoToTheDesktop_data() {
        QTest::addColumn<QString>("href");
        QTest::newRow("web") << u"https://live.orvana.cz/"_s;
        QTest::newRow("mail") << u"mailto:podpora@orvana.cz"_s;
    }
    void otherLinksGoToTheDesktop() {
        QFETCH(QString, href);
        WriteBytes(Page(), "<p>Stránka</p>");
        // The catcher still holds the link of the previous row; without this the count of one
        // below would fail on the second row.
        catcher.opened.clear();
        TFormHelp help(Page().toStdString());
        help.show();
        ClickAnchor(help, href);
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened.first(), QUrl(href));
        // The window stays open with its page.
        QVERIFY(help.isVisible());
        QVERIFY(help.View().toPlainText().contains(u"Stránka"_s));
    }

    void escClosesAlsoFromTheView() {
        WriteBytes(Page(), "<p>x</p>");
        TFormHelp help(Page().toStdString());
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        help.View().setFocus();
        // The key goes to the view and not to the window, because the view has the focus while
        // somebody reads, and it must not keep Esc to itself.
        QTest::keyClick(&help.View(), Qt::Key_Escape);
        // The window is a local variable, so closing may only hide it; deleting itself on close
        // would break the second showing and the end of the test.
        QVERIFY(!help.isVisible());
        // It can be opened again.
        help.show();
        QVERIFY(help.isVisible());
    }
};

ORVANA_TEST_CLASS(InfoWindowTest)
#include "tst_infowindow.moc"
