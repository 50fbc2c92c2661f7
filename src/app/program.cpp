/*
 * Reads the engine options, runs the readiness check without a window, and ends a start that found
 * the station already running. The check goes from the options to the settings file, the language
 * and the journal, and only then collects its input, so that its report is worded and logged as
 * set up. IsReadinessCheckRun reads the raw arguments and can be asked before any Qt application
 * exists; RunReadinessCheck creates its own, so there must be none yet. EndSecondStart may open a
 * message box and needs a QApplication in place.
 */
#include "app/program.h"

#include "app/language.h"
#include "platform/process.h"
#include "publish/request.h"
#include "settings/settings.h"
#include "station/instance.h"
#include "station/journal.h"
#include "station/logcategories.h"
#include "station/readiness.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

std::optional<station::EngineOptions> EngineOptionsOf(const QStringList& arguments) {
    station::EngineOptions options;
    // indexOf gives -1 when the option is absent, and index 0 is the program itself. As the last
    // word, with no file after it, the option is ignored and the defaults hold.
    if (const auto at = arguments.indexOf(u"--engine-options"_s); at > 0 && at + 1 < arguments.size()) {
        auto read = station::ReadEngineOptions(arguments.at(at + 1).toStdString());
        if (!read) {
            std::fprintf(stderr, "orvana_ruru: %s\n", read.reason.c_str());
            // Nothing rather than the defaults, so that the caller can stop instead of running
            // with options nobody asked for.
            return std::nullopt;
        }
        options = std::move(read.value);
    }
    return options;
}

bool IsReadinessCheckRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The whole word must match, at any place after the program's name; "--checks" does not
        // count.
        if (std::strcmp(argv[i], "--check") == 0) { // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
            return true;
        }
    }
    return false;
}

int RunReadinessCheck(int argc, char** argv) {
    // No window: it runs where there is no display too.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Orvana Ruru"_s);
    const QStringList arguments = QCoreApplication::arguments();
    const auto options = EngineOptionsOf(arguments);
    if (!options) {
        // EngineOptionsOf has already printed the reason.
        return 2;
    }
    const std::filesystem::path settingsFile = station::SettingsFileOf(*options);
    const settings::Presentation presentation = settings::LoadPresentation(settingsFile);
    // The translations last only as long as this object, so it has a name and stays until the
    // report is written.
    const language::Translations translations(
        language::Choose(presentation.language, QLocale::system()).language);

    // The report goes to the journal as the window's check does; the
    // standard output carries the report alone.
    station::JournalOptions journalOptions;
    journalOptions.folder = station::Journal::DefaultFolder();
    journalOptions.echo = false;
    station::Journal journal(journalOptions);
    journal.Install();
    // A level that cannot be understood falls back to Info without a word.
    journal.SetLevel(station::ParseLogLevel(presentation.logLevel).value_or(station::LogLevel::Info));
    // Must come before the check, which may make web requests.
    publish::GlobalInit();

    station::ReadinessInput input;
    settings::LoadConfig(input.config, settingsFile);
    // The password is decoded from the configuration, so LoadConfig has to run first.
    input.password = settings::DecodePassword(input.config);
    input.settingsFile = settingsFile;
    input.publishOnline = arguments.contains(u"--publish-online"_s);
    qCInfo(lcCheck).noquote() << u"pre-race check from the command line%1"_s.arg(
        input.publishOnline ? u", the online state published"_s : QString());
    const station::ReadinessReport report = station::CheckReadiness(input, *options);
    station::JournalReadiness(report);
    const QByteArray text = station::ReadinessReportText(report).toUtf8();
    // Written as counted bytes and not through a format, so a percent sign in the report stays as
    // it is.
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
    return report.Passed() ? 0 : 1;
}

int EndSecondStart(const station::StationInstance& instance, const station::EngineOptions& options) {
    const auto pid = static_cast<long long>(instance.Holder());
    // Without a known holder there is no process to give the permission to. It has to be given
    // before the request below, since the running station may raise its window as soon as it is
    // asked.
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
    // The timer presses OK, so a start that nobody watches ends too. With the box as its context
    // it does nothing once the box is gone.
    QTimer::singleShot(options.secondStartNoticeMs, &box, &QMessageBox::accept);
    box.exec();
    return 0;
}
