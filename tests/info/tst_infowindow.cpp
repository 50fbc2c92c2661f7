// The info window on the offscreen platform: the page read afresh at every
// showing, local pages shown inside, other links handed to the desktop, Esc.
#include "info/formhelp.h"
#include "testmain.h"
#include "testpaths.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::StringLiterals;
using testsupport::WriteBytes;

// Receives the links that the window hands to the desktop, in place of a browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

class InfoWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    LinkCatcher catcher;

    QString Page() const { return dir.filePath(u"info.htm"_s); }

    static void ClickAnchor(TFormHelp& help, const QString& href) {
        Q_EMIT help.View().anchorClicked(QUrl(href));
    }

private Q_SLOTS:
    void initTestCase() {
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        QDesktopServices::setUrlHandler(u"mailto"_s, &catcher, "open");
    }
    void cleanupTestCase() {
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
        help.show();
        QVERIFY(help.View().toPlainText().contains(u"Verze dvě: žluťoučký kůň"_s));
    }

    void localLinkOpensInside() {
        WriteBytes(Page(), "<a href=\"druha.htm\">dál</a>");
        WriteBytes(dir.filePath(u"druha.htm"_s), "<p>Druhá stránka</p>");
        TFormHelp help(Page().toStdString());
        help.show();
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
        QTest::keyClick(&help.View(), Qt::Key_Escape);
        QVERIFY(!help.isVisible());
        // It can be opened again.
        help.show();
        QVERIFY(help.isVisible());
    }
};

ORVANA_TEST_CLASS(InfoWindowTest)
#include "tst_infowindow.moc"
