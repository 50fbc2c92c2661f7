#include "station/supervision.h"

#include "platform/paths.h"
#include "platform/process.h"
#include "settings/settings.h"
#include "station/logcategories.h"
#include "supervisor/runrecord.h"
#include "supervisor/supervisor.h"
#include "text/utf8.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <algorithm>
#include <system_error>

using namespace Qt::StringLiterals;

namespace station {

namespace {

namespace fs = std::filesystem;

QString Tr(const char* text) {
    return QCoreApplication::translate("station::Supervision", text);
}

QString Q(const fs::path& path) {
    return QString::fromStdString(text::Utf8(path));
}

// A time of the last run as the operator reads it: the time of day, with the date when it was not today.
QString When(std::int64_t ms) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    const QString time = at.toString(u"HH:mm:ss"_s);
    return at.date() == QDate::currentDate()
               ? time
               : QLocale().toString(at.date(), QLocale::ShortFormat) + u" "_s + time;
}

fs::path InstancesFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return text::PathFromUtf8((base + u"/instances"_s).toStdString());
}

// Records of installations whose folder is gone (a test's, an unpacked zip
// deleted) are of no use to anyone.
void RemoveRecordsOfGoneInstallations(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".run") {
            continue;
        }
        const auto record = supervisor::ReadRunRecord(it->path());
        if (record && !record->settings.empty() &&
            !fs::is_directory(text::PathFromUtf8(record->settings).parent_path(), ec)) {
            fs::remove(it->path(), ec);
        }
    }
}

} // namespace

fs::path RunRecordPath(const fs::path& settingsFile) {
    QString key = QFileInfo(Q(settingsFile)).absoluteFilePath();
#ifdef Q_OS_WIN
    key = key.toLower(); // one file, whatever the letter case of its path
#endif
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return InstancesFolder() / (hash.toStdString() + ".run");
}

Supervision::Supervision(const EngineOptions& options)
    : options_(options),
      settingsFile_(options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile),
      record_(RunRecordPath(settingsFile_)), pid_(platform::CurrentProcessId()) {}

QString Supervision::Begin(const std::vector<std::string>& arguments) {
    RemoveRecordsOfGoneInstallations(record_.parent_path());
    QString notice;
    const auto last = supervisor::ReadRunRecord(record_);
    if (last && last->pid != pid_) {
        switch (last->state) {
        case supervisor::RunState::Restarting:
            notice = Tr(QT_TRANSLATE_NOOP("station::Supervision",
                                          "Stanice se neočekávaně ukončila v %1 a byla znovu spuštěna"))
                         .arg(When(last->endedMs));
            break;
        case supervisor::RunState::GaveUp:
            notice = Tr(QT_TRANSLATE_NOOP("station::Supervision",
                                          "Stanice se neočekávaně ukončila v %1 a znovu spuštěna nebyla: "
                                          "za %2 min to bylo už %3×"))
                         .arg(When(last->endedMs))
                         .arg(options_.superviseWindowMs / 60000)
                         .arg(last->ends);
            break;
        case supervisor::RunState::Running:
            notice = Tr(QT_TRANSLATE_NOOP("station::Supervision",
                                          "Minulý běh stanice (spuštěný v %1) skončil neočekávaně"))
                         .arg(When(last->startedMs));
            break;
        case supervisor::RunState::Ended:
            break;
        }
        if (!notice.isEmpty()) {
            qCWarning(lcSystem).noquote() << OperatorLine(
                notice,
                u"the last run (process %1) ended abnormally; its record: %2"_s.arg(last->pid).arg(
                    last->state == supervisor::RunState::Restarting ? u"started again by the supervisor"_s
                    : last->state == supervisor::RunState::GaveUp
                        ? u"not started again, %1 abnormal ends in a row"_s.arg(last->ends)
                        : u"no supervisor saw its end"_s));
        }
    }
    supervisor::RunRecord record;
    record.pid = pid_;
    record.startedMs = supervisor::NowMs();
    record.settings = text::Utf8(fs::absolute(settingsFile_));
    if (const auto written = supervisor::WriteRunRecord(record_, record); !written) {
        qCWarning(lcSystem).noquote()
            << u"the run record cannot be written (%1); the station is not started again after a crash"_s.arg(
                   QString::fromStdString(written.reason));
        return notice;
    }
    begun_ = true;
    if (std::ranges::find(arguments, supervisor::kSupervisedArgument) != arguments.end()) {
        qCInfo(lcSystem) << "started again by the supervisor";
    } else if (options_.superviseRestarts > 0) {
        StartSupervisor(arguments);
    }
    return notice;
}

void Supervision::StartSupervisor(const std::vector<std::string>& arguments) {
    const fs::path program = platform::ExecutableDir() / supervisor::ProgramFileName();
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) {
        qCInfo(lcSystem).noquote()
            << u"no supervisor beside the station (%1): it is not started again after a "
               u"crash"_s.arg(Q(program));
        return;
    }
    supervisor::Setup setup;
    setup.record = record_;
    setup.pid = pid_;
    setup.workingDir = text::PathFromUtf8(QDir::currentPath().toStdString());
    setup.program = platform::ExecutablePath();
    setup.arguments = arguments;
    setup.times.windowMs = options_.superviseWindowMs;
    setup.times.restarts = options_.superviseRestarts;
    setup.times.delayMs = options_.superviseDelayMs;
    const orvana::Status started =
        platform::StartDetached(program, supervisor::FormatArguments(setup), platform::ExecutableDir());
    if (started) {
        qCInfo(lcSystem).noquote() << u"the supervisor watches the station: after an abnormal end it starts "
                                      u"it again, at most %1 times "
                                      u"in %2 s"_s.arg(setup.times.restarts)
                                          .arg(setup.times.windowMs / 1000);
    } else {
        qCWarning(lcSystem).noquote()
            << u"the supervisor could not be started (%1): the station is not started "
               u"again after a crash"_s.arg(QString::fromStdString(started.reason));
    }
}

void Supervision::End() {
    if (begun_) {
        begun_ = false;
        supervisor::MarkNormalEnd(record_, pid_);
    }
}

} // namespace station
