// The live page in a real browser: headless Chromium opens it before anything
// is published and follows a race as the station publishes it; on a phone's
// width it keeps the columns that tell the competitors apart.

#include "receiver/server.h"
#include "receiver_helpers.h"
#include "testmain.h"
#include "wire_form.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// The page asks for news twice a second; this leaves room for a busy machine.
constexpr int kUpdateMs = 3000;

receiver::Options WithPassword() {
    receiver::Options options;
    options.password = kPassword;
    return options;
}

// A receiver and headless Chromium, in a profile folder of its own, to open its live page.
struct LivePage {
    explicit LivePage(const std::filesystem::path& browserProgram)
        : browser(browserProgram, folder.path().toStdString()) {
        server.Start();
    }
    // Opens the page of user 123; empty when it opened, else why not.
    std::string Open() {
        if (!browser.Started()) {
            return browser.Error();
        }
        return browser.Open(server.BaseUrl() + "live/123") ? std::string()
                                                           : browser.Error() + '\n' + browser.Log();
    }
    nlohmann::json Value(const std::string& expression) {
        return browser.Evaluate(expression).value_or(nlohmann::json());
    }

    receiver::Receiver server{WithPassword()};
    QTemporaryDir folder;
    HeadlessBrowser browser;
};

constexpr const char* kNoBrowser = "Chromium is not installed (Debian: apt-get install chromium), so the "
                                   "live page is not tried in a browser";

} // namespace

class LivePageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsPublication();
    void phoneKeepsCategoryAndNation();
};

void LivePageTest::followsPublication() {
    const auto program = HeadlessBrowser::Find();
    if (!program) {
        QSKIP(kNoBrowser);
    }
    LivePage page(*program);
    const std::string opened = page.Open();
    QVERIFY2(opened.empty(), opened.c_str());
    receiver::Receiver& server = page.server;
    HeadlessBrowser& browser = page.browser;
    const auto value = [&](const std::string& expression) { return page.Value(expression); };
    const auto text = [&](const std::string& id) {
        const auto shown = value("document.getElementById('" + id + "').innerText");
        return shown.is_string() ? shown.get<std::string>() : std::string();
    };
    const auto shows = [&](const std::string& id, const std::string& wanted) {
        return text(id).find(wanted) != std::string::npos;
    };
    // Data rows; the rows naming a category are not counted.
    const auto rows = [&](const std::string& id) {
        const auto count = value("document.querySelectorAll('#" + id + " tbody tr:not(.group)').length");
        return count.is_number_integer() ? count.get<int>() : -1;
    };
    const auto post = [&](const std::string& endpoint, const Json& document) {
        const publish::Outcome outcome = Post(server, "123", endpoint, document);
        QVERIFY2(outcome.success, outcome.caption.c_str());
    };

    // The page runs and has asked the receiver, which has nothing yet.
    QTRY_VERIFY2_WITH_TIMEOUT(shows("course", "Nikdo na trati"),
                              (browser.Error() + '\n' + browser.Log()).c_str(), 30000);
    QVERIFY(shows("link", "Živě"));
    QVERIFY(shows("title2", "Čekání na data ze stanice"));

    post("online", OnlineDocument("Pohár <b>Krkonoš</b>", "Obří slalom", 1));
    QTRY_VERIFY_WITH_TIMEOUT(shows("title1", "Pohár <b>Krkonoš</b>"), kUpdateMs);
    QVERIFY(shows("title2", "Obří slalom"));
    QVERIFY(shows("heat", "1. kolo"));

    post("sync", SyncDocument());
    post("startlist", StartListDocument());
    QTRY_VERIFY_WITH_TIMEOUT(shows("startlists", kStartListName), kUpdateMs);
    QVERIFY(shows("startlists", "1. kolo (3 závodníků)"));
    QVERIFY(shows("startlists", "2. kolo (2 závodníků)"));

    post("course", CourseDocument());
    QTRY_VERIFY_WITH_TIMEOUT(shows("course", kCourseName), kUpdateMs);
    QCOMPARE(rows("course"), 2); // the two rows without a start number stay out
    // Running times come in thousandths and are shown as the results show times.
    QVERIFY2(shows("course", "3.12") && shows("course", "1.48") && !shows("course", "3120"),
             text("course").c_str());

    post("finish", FinishDocument());
    post("result", ResultDocument());
    QTRY_VERIFY_WITH_TIMEOUT(shows("finish", kFinishName), kUpdateMs);
    QCOMPARE(rows("finish"), 2); // the finisher and the template row; no placeholder rows
    QTRY_VERIFY_WITH_TIMEOUT(shows("result", "Kategorie Žákyně"), kUpdateMs);
    QVERIFY(shows("result", "Kategorie Žáci"));
    QVERIFY(shows("result", "Procházková Eliška"));
    QCOMPARE(rows("result"), static_cast<int>(kResultDataRows));
    // The columns line up from one category to the next: every total time
    // starts at the same place.
    QVERIFY(value("new Set([...document.querySelectorAll('#result td.total')].map((cell) => "
                  "cell.getBoundingClientRect().right)).size") == 1);

    // A status goes with the time, never in the place column.
    const std::string n = "&nbsp";
    std::vector<std::string> statusRows = {
        RowText({"DSQ/12", "44", "Kos Petr", "Žáci", n, "DSQ/12", n, "DSQ/12", n, n})};
    statusRows.resize(10, RowText(std::vector<std::string>(10, n)));
    post("finish", Json::parse(*testsupport::RowsWire(kPassword, kCodex, statusRows)));
    QTRY_VERIFY_WITH_TIMEOUT(shows("finish", "Kos Petr"), kUpdateMs);
    QVERIFY(value("document.querySelector('#finish tbody tr td.num').innerText") == "");
    QVERIFY(shows("finish", "DSQ/12"));

    // The next heat begins: the latest finishers are those of the former heat, and say so.
    QVERIFY(value("document.getElementById('finish-heat').hidden") == true);
    post("online", OnlineDocument("Pohár <b>Krkonoš</b>", "Obří slalom", 2));
    QTRY_VERIFY_WITH_TIMEOUT(shows("finish-section", "(1. kolo)"), kUpdateMs);
    post("finish", FinishDocument());
    QTRY_VERIFY_WITH_TIMEOUT(shows("finish", kFinishName), kUpdateMs);
    QVERIFY(value("document.getElementById('finish-heat').hidden") == true);

    post("Message", MessageDocument("Vyhlášení výsledků ve 14:30"));
    QTRY_VERIFY_WITH_TIMEOUT(shows("message", "Vyhlášení výsledků ve 14:30"), kUpdateMs);
    QVERIFY(value("document.getElementById('message-section').hidden") == false);

    // Outside text stays text: the names and titles that look like markup are
    // shown as written and made no element; the placeholder is never shown.
    QVERIFY(shows("result", kMarkupName));
    QVERIFY(value("document.querySelectorAll('main img, main b, header b').length") == 0);
    QVERIFY(value("document.title").get<std::string>().find("hacked") == std::string::npos);
    QVERIFY(text("course").find("&nbsp") == std::string::npos);
    QVERIFY(value("document.body.innerText.includes('&nbsp')") == false);

    // On a phone 360 pixels wide nothing needs scrolling sideways.
    QVERIFY2(browser.Command("Emulation.setDeviceMetricsOverride",
                             {{"width", 360}, {"height", 740}, {"deviceScaleFactor", 2}, {"mobile", true}}),
             browser.Error().c_str());
    const auto width = value("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
                             "done(document.documentElement.scrollWidth))))");
    QVERIFY2(width.is_number_integer() && width.get<int>() <= 360, width.dump().c_str());

    // Clearing the web empties the page again.
    post("delete", DeleteDocument());
    QTRY_VERIFY_WITH_TIMEOUT(shows("result", "Výsledky zatím nejsou"), kUpdateMs);
    QVERIFY(shows("title1", "Živé výsledky"));
    QVERIFY(shows("startlists", "Startovní listina zatím není"));
    QCOMPARE(rows("startlists"), 0);
}

// On a phone 390 pixels wide every list keeps its category and nation/club
// columns, each value whole and in sight, and the page does not scroll
// sideways.
void LivePageTest::phoneKeepsCategoryAndNation() {
    const auto program = HeadlessBrowser::Find();
    if (!program) {
        QSKIP(kNoBrowser);
    }
    LivePage page(*program);
    const std::string opened = page.Open();
    QVERIFY2(opened.empty(), opened.c_str());
    HeadlessBrowser& browser = page.browser;
    QVERIFY2(browser.Command("Emulation.setDeviceMetricsOverride",
                             {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 3}, {"mobile", true}}),
             browser.Error().c_str());
    for (const auto& [endpoint, document] :
         std::vector<std::pair<std::string, Json>>{{"online", OnlineDocument("Pohár", "Obří slalom", 1)},
                                                   {"startlist", StartListDocument()},
                                                   {"course", CourseDocument()},
                                                   {"finish", FinishDocument()},
                                                   {"result", ResultDocument()}}) {
        const publish::Outcome outcome = Post(page.server, "123", endpoint, document);
        QVERIFY2(outcome.success, outcome.caption.c_str());
    }
    const auto value = [&](const std::string& expression) { return page.Value(expression); };
    QTRY_VERIFY_WITH_TIMEOUT(value("document.querySelectorAll('#result tbody tr:not(.group)').length") ==
                                 static_cast<int>(kResultDataRows),
                             kUpdateMs);
    QVERIFY(value("window.innerWidth") == 390);

    // The values of one column of a list (found by its heading) that are
    // shown whole and within the screen; "hidden" when a cell of it is not.
    const auto column = [&](const std::string& list, const std::string& heading) {
        return value("new Promise((done) => requestAnimationFrame(() => {"
                     "  const table = document.querySelector('#" +
                     list +
                     " table');"
                     "  if (!table) { done('no table'); return; }"
                     "  const headings = [...table.querySelectorAll('thead th')];"
                     "  const at = headings.findIndex((th) => th.textContent === '" +
                     heading +
                     "');"
                     "  if (at < 0) { done('no column'); return; }"
                     "  const inSight = (cell) => { const box = cell.getBoundingClientRect();"
                     "    return box.width > 0 && box.left >= 0 && box.right <= window.innerWidth &&"
                     "      cell.scrollWidth <= cell.clientWidth; };"
                     "  const cells = [headings[at]];"
                     "  for (const row of table.querySelectorAll('tbody tr:not(.group)')) {"
                     "    if (row.closest('details') && !row.closest('details').open) continue;"
                     "    cells.push(row.children[at]); }"
                     "  if (!cells.every(inSight)) { done('hidden'); return; }"
                     "  done(cells.slice(1).map((cell) => cell.innerText).filter((text) => text !== ''));"
                     "}))");
    };
    const auto shows = [&](const std::string& list, const std::string& heading,
                           const std::vector<std::string>& wanted) {
        const nlohmann::json shown = column(list, heading);
        if (!shown.is_array()) {
            return list + " " + heading + ": " + shown.dump();
        }
        for (const std::string& one : wanted) {
            if (std::find(shown.begin(), shown.end(), one) == shown.end()) {
                return list + " " + heading + ": " + one + " not in " + shown.dump();
            }
        }
        return std::string();
    };
    for (const std::string& problem : {
             shows("course", "Kat.", {"Žáci"}),
             shows("course", "Klub", {"TJ Jilemnice"}),
             shows("course", "Stát", {"CZE"}),
             shows("finish", "Kat.", {"Žáci"}),
             shows("finish", "Národ/Klub", {"CZE"}),
             shows("finish", "Poř.", {"3"}),
             shows("finish", "Čas", {"1:27.40"}),
             shows("result", "Národ/Klub", {"AUT", "CZE"}),
             shows("result", "Ztráta", {"+0.61", "+2.24"}),
             shows("startlists", "Kat.", {"Žákyně", "Žáci"}),
             shows("startlists", "Národ/Klub", {"CZE/SK Špindl", "CZE"}),
         }) {
        QVERIFY2(problem.empty(), problem.c_str());
    }
    // The result list's categories head their groups.
    QVERIFY(value("document.getElementById('result').innerText.includes('Kategorie Žákyně')") == true);
    // Nothing needs scrolling sideways.
    const auto width = value("document.documentElement.scrollWidth");
    QVERIFY2(width.is_number_integer() && width.get<int>() <= 390, width.dump().c_str());
}

ORVANA_TEST_CLASS(LivePageTest)

#include "tst_livepage.moc"
