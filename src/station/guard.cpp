#include "station/guard.h"

#include "station/logcategories.h"

#include <QDebug>
#include <exception>

using namespace Qt::StringLiterals;

namespace station {

bool Guarded(const Step& step, const std::function<void()>& work, const ProblemSink& report) {
    QString english;
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        english = u"%1 failed: %2"_s.arg(QString::fromUtf8(step.log), QString::fromUtf8(e.what()));
    } catch (...) {
        english = u"%1 failed with an unknown exception"_s.arg(QString::fromUtf8(step.log));
    }
    const QString told = QCoreApplication::translate("station::Guarded", "%1: nepodařilo se, přeskočeno")
                             .arg(QCoreApplication::translate("station::Step", step.shown));
    qCWarning(lcRace).noquote() << OperatorLine(told, english);
    report(told);
    return false;
}

} // namespace station
