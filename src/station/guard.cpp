/*
 * Runs a step of work and turns whatever it throws into one log line and one operator message, so
 * that the caller sees only true or false and can go on with its next step.
 */
#include "station/guard.h"

#include "station/logcategories.h"

#include <QDebug>
#include <exception>

using namespace Qt::StringLiterals;

namespace station {

void ReportSkipped(const Step& step, const std::string& reason, const ProblemSink& report) {
    const QString shown = QCoreApplication::translate("station::Step", step.shown);
    QString told;
    QString english;
    if (reason.empty()) {
        told = QCoreApplication::translate("station::Guarded", "%1: nepodařilo se, přeskočeno").arg(shown);
        english = u"%1 failed"_s.arg(QString::fromUtf8(step.log));
    } else {
        const QString why = QString::fromStdString(reason);
        // Both values go into one arg() call, so a "%1" inside the reason stays as it is instead
        // of being filled in by a second pass.
        told = QCoreApplication::translate("station::Guarded", "%1: nepodařilo se (%2), přeskočeno")
                   .arg(shown, why);
        english = u"%1 failed: %2"_s.arg(QString::fromUtf8(step.log), why);
    }
    // One journal line where it happens: the operator's words with the English detail.
    qCWarning(lcRace).noquote() << OperatorLine(told, english);
    report(told);
}

bool Guarded(const Step& step, const std::function<void()>& work, const ProblemSink& report) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        ReportSkipped(step, e.what(), report);
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to show; the empty reason
        // selects the shorter wording.
        ReportSkipped(step, {}, report);
    }
    return false;
}

} // namespace station
