#pragma once

// The station updater: the version check with its run switch, and the
// download, verification and hand-over of an update. It lives on a thread of
// its own, so that a download of many minutes never holds up the feed and the
// publishing; it talks to the station only through queued signals.

#include "publish/request.h"
#include "station/engineoptions.h"
#include "text/result.h"
#include "update/version.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <string>

Q_DECLARE_METATYPE(update::VersionAnswer)

namespace station {

class StationUpdater : public QObject {
    Q_OBJECT
public:
    explicit StationUpdater(const EngineOptions& options, QObject* parent = nullptr);

    // Removes what an earlier update left in the program's folder (plain file
    // steps; safe from any thread, before anything else is read).
    static void CleanUp(const std::filesystem::path& programDir);
    static std::filesystem::path ProgramDir(const EngineOptions& options);

    // Asks the server for its version and run switch; versionChecked follows.
    void GetVersion(const std::string& baseUrl, bool atStartUp);
    // Downloads, verifies and unpacks the offered update and starts the
    // hand-over instance; handedOver or updateAbandoned follows.
    void Update(const std::string& baseUrl, const update::VersionAnswer& offer);
    // Ends the exchange in progress and every later one at once (the station
    // is closing). Safe from any thread.
    void Abort() { aborted_ = true; }

Q_SIGNALS:
    void versionChecked(const update::VersionAnswer& answer, bool atStartUp);
    // The update download has come this far (percent of the announced size).
    void updateProgress(int percent);
    // The update did not go ahead; a non-empty text tells the operator why.
    void updateAbandoned(const QString& why);
    // The hand-over instance runs: this program must end now.
    void handedOver();
    void problemReported(const QString& text);

private:
    void CheckVersion(const std::string& baseUrl, bool atStartUp);
    void DownloadAndHandOver(const std::string& baseUrl, const update::VersionAnswer& offer);
    orvana::Result<orvana::Done, QString> GetFileupdate(const std::string& baseUrl,
                                                        const update::VersionAnswer& offer);

    EngineOptions options_;
    publish::TransportOptions transport_;
    std::atomic<bool> aborted_{false};
};

} // namespace station
