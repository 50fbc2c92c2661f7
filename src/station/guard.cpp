#include "station/guard.h"

#include "station/logcategories.h"

#include <QDebug>
#include <exception>

using namespace Qt::StringLiterals;

namespace station {

bool Guarded(const Step& step, const std::function<void()>& work, const ProblemSink& report) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcRace).noquote() << u"%1 failed: %2"_s.arg(QString::fromUtf8(step.log),
                                                              QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcRace).noquote() << u"%1 failed with an unknown exception"_s.arg(
            QString::fromUtf8(step.log));
    }
    report(QCoreApplication::translate("station::Guarded", "%1: nepodařilo se, přeskočeno")
               .arg(QCoreApplication::translate("station::Step", step.shown)));
    return false;
}

} // namespace station
