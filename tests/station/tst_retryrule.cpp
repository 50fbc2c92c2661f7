// The retry rule as it stands: every class of answer in, what the courier
// must do out, and the Retry-After forms a service under load sends.

#include "publish/request.h"
#include "station/retryrule.h"
#include "testmain.h"

#include <QTest>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;
using publish::Failure;
using station::HoldCause;
using station::RetryDecision;
using station::Verdict;

namespace {

// 2026-12-31 12:00:00 UTC, the "now" of the dates below.
constexpr std::int64_t kNow = 1798718400000;

// An answer that came whole. success covers 100 to 399, so a 301 counts as success just as a 200
// does, yet the table expects the one held and the other accepted: the rule has to look at the
// code as well.
publish::Outcome Answered(long code, const std::string& retryAfter = {}) {
    publish::Outcome outcome;
    outcome.sent = true;
    outcome.code = code;
    outcome.success = code >= 100 && code <= 399;
    outcome.retryAfter = retryAfter;
    return outcome;
}

// The code stays at 500 beside the failure on purpose of the table: Answered(500) is expected to
// resend one document, while these rows expect a pause for all, so a rule that read the code
// before the failure would fail them.
publish::Outcome NoAnswer(Failure failure) {
    publish::Outcome outcome;
    outcome.sent = true;
    outcome.code = 500;
    outcome.failure = failure;
    return outcome;
}

} // namespace

// addColumn and QFETCH find a column's type through Qt's meta-type system. The macro specialises a
// Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(publish::Outcome)
Q_DECLARE_METATYPE(RetryDecision)

class RetryRuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two counters feed the waits. Where an answer came, failures sets the wait, 1000 ms doubled
    // once for each earlier failure; where none came, the pause in force is doubled instead. Both
    // end at 30000 ms.
    void decision_data() {
        QTest::addColumn<publish::Outcome>("outcome");
        QTest::addColumn<int>("failures"); // this document's, in a row, before
        QTest::addColumn<int>("pauseMs");  // the pause in force
        QTest::addColumn<RetryDecision>("expected");
        // A default-made RetryDecision stands for acceptance, so a changed default in that struct
        // changes what these rows expect.
        const auto accepted = RetryDecision{};
        const auto pause = [](std::int64_t ms, bool asked = false) {
            return RetryDecision{Verdict::PauseAll, ms, HoldCause::None, asked};
        };
        const auto resend = [](std::int64_t ms) {
            return RetryDecision{Verdict::ResendAfter, ms, HoldCause::None, false};
        };
        const auto hold = [](HoldCause cause) { return RetryDecision{Verdict::Hold, 0, cause, false}; };

        QTest::newRow("200") << Answered(200) << 0 << 0 << accepted;
        QTest::newRow("204 after failures") << Answered(204) << 5 << 8000 << accepted;

        // With no pause in force there is nothing to double, so the first pause is the lower of
        // the two RetryTimes, 1000 ms.
        QTest::newRow("no connection: the first pause")
            << NoAnswer(Failure::Connect) << 0 << 0 << pause(1000);
        QTest::newRow("no connection again: doubled")
            << NoAnswer(Failure::Connect) << 0 << 1000 << pause(2000);
        QTest::newRow("no answer in time") << NoAnswer(Failure::AnswerTimeout) << 0 << 4000 << pause(8000);
        QTest::newRow("host not found") << NoAnswer(Failure::HostNotFound) << 0 << 0 << pause(1000);
        // Three earlier failures of the document leave the pause at 1000 ms; counted as for a
        // resend they would have made it 8000.
        QTest::newRow("certificate refused") << NoAnswer(Failure::Certificate) << 3 << 0 << pause(1000);
        // 16000 doubled is 32000, which is cut to 30000.
        QTest::newRow("a cut answer") << NoAnswer(Failure::Transfer) << 0 << 16000 << pause(30000);
        QTest::newRow("the pause stays at its bound")
            << NoAnswer(Failure::Connect) << 0 << 30000 << pause(30000);

        QTest::newRow("408") << Answered(408) << 0 << 0 << resend(1000);
        // Two failures before this one: 1000 doubled twice is 4000.
        QTest::newRow("500 the third time") << Answered(500) << 2 << 0 << resend(4000);
        QTest::newRow("502") << Answered(502) << 1 << 0 << resend(2000);
        QTest::newRow("503 without Retry-After") << Answered(503) << 0 << 0 << resend(1000);
        QTest::newRow("429 without Retry-After") << Answered(429) << 4 << 0 << resend(16000);
        // 1000 doubled twelve times would be 4096000, so the bound decides.
        QTest::newRow("504 refused for long: at the bound") << Answered(504) << 12 << 0 << resend(30000);
        // Shifting an integer by 1000 bits is undefined in C++, so the count has to be limited
        // before it is used as a shift.
        QTest::newRow("refused more often than a shift holds") << Answered(500) << 1000 << 0 << resend(30000);

        QTest::newRow("429 Retry-After 5") << Answered(429, "5") << 0 << 0 << pause(5000, true);
        // The service's 12 s replace both the doubled pause (4000) and the document's own wait
        // (8000).
        QTest::newRow("503 Retry-After 12, a pause in force")
            << Answered(503, "12") << 3 << 2000 << pause(12000, true);
        // A wait asked for is raised to 1000 ms as well as cut to 30000, and it still counts as
        // asked for.
        QTest::newRow("503 Retry-After 0: no quicker than the first pause")
            << Answered(503, "0") << 0 << 0 << pause(1000, true);
        QTest::newRow("429 Retry-After 120: at the bound")
            << Answered(429, "120") << 0 << 0 << pause(30000, true);
        QTest::newRow("503 Retry-After a date 10 s ahead")
            << Answered(503, "Thu, 31 Dec 2026 12:00:10 GMT") << 0 << 0 << pause(10000, true);
        // A past date yields no wait at all, so the answer is treated like a 503 without the
        // header and only this document waits.
        QTest::newRow("503 Retry-After a date in the past")
            << Answered(503, "Thu, 31 Dec 2026 11:59:00 GMT") << 0 << 0 << resend(1000);
        QTest::newRow("503 Retry-After garbage") << Answered(503, "soon") << 1 << 0 << resend(2000);
        // The header counts for 429 and 503 in this table; here the 20 s are ignored and the usual
        // first wait stands.
        QTest::newRow("500 Retry-After: not honoured") << Answered(500, "20") << 0 << 0 << resend(1000);

        QTest::newRow("401") << Answered(401) << 0 << 0 << hold(HoldCause::Login);
        QTest::newRow("403") << Answered(403) << 0 << 0 << hold(HoldCause::Login);
        QTest::newRow("404") << Answered(404) << 0 << 0 << hold(HoldCause::Refused);
        // Earlier failures and a pause in force do not turn a hold into a wait: waitMs stays 0.
        QTest::newRow("400") << Answered(400) << 2 << 1000 << hold(HoldCause::Refused);
        QTest::newRow("413") << Answered(413) << 0 << 0 << hold(HoldCause::Refused);
        QTest::newRow("301") << Answered(301) << 0 << 0 << hold(HoldCause::Redirect);
        QTest::newRow("302") << Answered(302) << 0 << 0 << hold(HoldCause::Redirect);
        QTest::newRow("308") << Answered(308) << 0 << 0 << hold(HoldCause::Redirect);
        QTest::newRow("a code outside the classes") << Answered(600) << 0 << 0 << resend(1000);
    }
    void decision() {
        QFETCH(publish::Outcome, outcome);
        QFETCH(int, failures);
        QFETCH(int, pauseMs);
        QFETCH(RetryDecision, expected);
        const station::RetryTimes times{1000, 30000};
        // The time is passed in as kNow, so the rows with dates give the same result on whatever
        // day the test runs.
        const RetryDecision decided = station::DecideRetry(outcome, failures, pauseMs, times, kNow);
        QCOMPARE(static_cast<int>(decided.verdict), static_cast<int>(expected.verdict));
        QCOMPARE(decided.waitMs, expected.waitMs);
        QCOMPARE(static_cast<int>(decided.cause), static_cast<int>(expected.cause));
        QCOMPARE(decided.serviceAskedToWait, expected.serviceAskedToWait);
    }

    void retryAfter_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expectedMs"); // -1: ignored
        QTest::newRow("seconds") << u"7"_s << qint64{7000};
        QTest::newRow("zero") << u"0"_s << qint64{0};
        // An overlong number is not rejected but becomes 86400000 ms, which is 24 hours. The bound
        // of 30000 belongs to DecideRetry and does not show here.
        QTest::newRow("more digits than fit") << u"99999999999999999999999"_s << qint64{86400000};
        QTest::newRow("IMF-fixdate") << u"Thu, 31 Dec 2026 12:01:00 GMT"_s << qint64{60000};
        // The two-digit year 26 has to be read as 2026; as 1926 the date would lie in the past and
        // be ignored.
        QTest::newRow("RFC 850") << u"Thursday, 31-Dec-26 12:00:30 GMT"_s << qint64{30000};
        QTest::newRow("asctime") << u"Thu Dec 31 12:00:05 2026"_s << qint64{5000};
        QTest::newRow("next year") << u"Fri, 01 Jan 2027 00:00:00 GMT"_s << qint64{12LL * 3600 * 1000};
        QTest::newRow("a date in the past") << u"Sun, 06 Nov 1994 08:49:37 GMT"_s << qint64{-1};
        // A date equal to now is ignored, whereas "0" seconds above is a valid wait of 0.
        QTest::newRow("now") << u"Thu, 31 Dec 2026 12:00:00 GMT"_s << qint64{-1};
        QTest::newRow("negative") << u"-5"_s << qint64{-1};
        QTest::newRow("a fraction") << u"1.5"_s << qint64{-1};
        QTest::newRow("empty") << QString() << qint64{-1};
        QTest::newRow("words") << u"in a while"_s << qint64{-1};
        QTest::newRow("a month that is none") << u"Thu, 31 Dex 2026 12:01:00 GMT"_s << qint64{-1};
        QTest::newRow("another zone") << u"Thu, 31 Dec 2026 12:01:00 CET"_s << qint64{-1};
        QTest::newRow("an hour that is none") << u"Thu, 31 Dec 2026 25:01:00 GMT"_s << qint64{-1};
    }
    void retryAfter() {
        QFETCH(QString, value);
        QFETCH(qint64, expectedMs);
        const auto ms = station::RetryAfterMs(value.toStdString(), kNow);
        // -1 in the table means no value. Zero is a value, so the test is for >= 0, and the number
        // itself is compared only where there is one.
        QCOMPARE(ms.has_value(), expectedMs >= 0);
        if (ms) {
            QCOMPARE(*ms, expectedMs);
        }
    }
};

ORVANA_TEST_CLASS(RetryRuleTest)
#include "tst_retryrule.moc"
