#include "app/program.h"

#include "platform/process.h"
#include "station/instance.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

std::optional<station::EngineOptions> EngineOptionsOf(const QStringList& arguments) {
    station::EngineOptions options;
    if (const auto at = arguments.indexOf(u"--engine-options"_s); at > 0 && at + 1 < arguments.size()) {
        auto read = station::ReadEngineOptions(arguments.at(at + 1).toStdString());
        if (!read) {
            std::fprintf(stderr, "orvana_ruru: %s\n", read.reason.c_str());
            return std::nullopt;
        }
        options = std::move(read.value);
    }
    return options;
}

int EndSecondStart(const station::StationInstance& instance, const station::EngineOptions& options) {
    const auto pid = static_cast<long long>(instance.Holder());
    if (instance.Holder() > 0) {
        // Windows lets only the program in front hand the front over.
        platform::AllowToComeToFront(instance.Holder());
    }
    if (instance.AskToShowWindow(options.secondStartAskMs)) {
        std::fprintf(stderr,
                     "orvana_ruru: the station of this install runs already (process %lld); its window was "
                     "brought to the front\n",
                     pid);
        return 0;
    }
    // The running station did not answer (it may be starting or busy): the
    // operator learns why no second window opens.
    const QString text = QCoreApplication::translate("Program", "Orvana Ruru už běží");
    std::fprintf(stderr, "orvana_ruru: %s (process %lld; the station of this install runs already)\n",
                 text.toUtf8().constData(), pid);
    QMessageBox box(QMessageBox::Information, u"Orvana Ruru"_s, text, QMessageBox::Ok);
    QTimer::singleShot(options.secondStartNoticeMs, &box, &QMessageBox::accept);
    box.exec();
    return 0;
}
