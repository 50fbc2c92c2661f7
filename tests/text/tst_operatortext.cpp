// Operator texts of the Qt-free libraries: the Czech text as written, and the
// same text through a translation, each pattern translated before its values
// are filled in.
#include "testmain.h"
#include "text/operatortext.h"

#include <QObject>
#include <QTest>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using orvana::OperatorText;

// Qt Test runs fillPattern once for each row of fillPattern_data, which it finds by the name;
// czechAndTranslated has no table and runs once.
class OperatorTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fillPattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("filled");
        QTest::newRow("in order") << u"%1 a %2"_s << QStringList{u"x"_s, u"y"_s} << u"x a y"_s;
        QTest::newRow("out of order") << u"%2, %1"_s << QStringList{u"x"_s, u"y"_s} << u"y, x"_s;
        // The value "%2" takes the place of %1 and must not be filled again: a second pass over
        // the result would give "y y".
        QTest::newRow("a value holding a marker stays")
            << u"%1 %2"_s << QStringList{u"%2"_s, u"y"_s} << u"%2 y"_s;
        // One value for the markers 1 and 3: %1 becomes x, and %3 has nothing to take and is left
        // in the text.
        QTest::newRow("marker without a value stays") << u"%1 %3"_s << QStringList{u"x"_s} << u"x %3"_s;
        // A percent sign without a digit behind it is ordinary text, even when a value is at hand.
        QTest::newRow("percent alone") << u"100 % a %"_s << QStringList{u"x"_s} << u"100 % a %"_s;
        QTest::newRow("no values") << u"„%1“"_s << QStringList{} << u"„%1“"_s;
    }
    void fillPattern() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, values);
        QFETCH(QString, filled);
        std::vector<std::string> strings;
        for (const QString& value : values) {
            strings.push_back(value.toStdString());
        }
        QCOMPARE(QString::fromStdString(OperatorText::FillPattern(pattern.toStdString(), strings)), filled);
    }

    void czechAndTranslated() {
        // A text inside a text: the second value has its own pattern and value. The file name
        // contains "%1" on purpose, to show that filled values are not searched for markers.
        const OperatorText text("ctx", "Soubor „%1“: %2.",
                                {OperatorText::Verbatim("a%1.ini"),
                                 OperatorText("ctx", "zápis (%1)", {OperatorText::Verbatim("full")})});
        QCOMPARE(QString::fromStdString(text.Czech()), u"Soubor „a%1.ini“: zápis (full)."_s);
        std::vector<std::string> asked;
        // This translator records each question and answers the inner pattern with "writing (%1)"
        // and anything else with the outer one. The nested text must therefore be asked for on its
        // own, before its value "full" goes in.
        const std::string english = text.Render([&asked](const char* context, const char* pattern) {
            asked.push_back(std::string(context) + "|" + pattern);
            return std::string(pattern) == "zápis (%1)" ? std::string("writing (%1)")
                                                        : std::string("File “%1”: %2.");
        });
        QCOMPARE(QString::fromStdString(english), u"File “a%1.ini”: writing (full)."_s);
        // Only patterns are translated, never the verbatim words.
        QCOMPARE(asked.size(), std::size_t{2});
        QVERIFY(OperatorText().Empty());
        QVERIFY(!text.Empty());
    }
};

ORVANA_TEST_CLASS(OperatorTextTest)
#include "tst_operatortext.moc"
