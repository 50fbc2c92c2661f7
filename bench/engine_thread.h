#pragma once
// The station's engine on a thread of its own, as the program runs it beside
// its window, connected to the timing PC a benchmark plays.

#include "station/engine.h"
#include "station/startup.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <filesystem>
#include <stdexcept>

namespace bench {

// Makes `timingPc` listen on loopback as the timing PC a benchmark plays, and
// returns the engine options of a station fed from it that reads the settings
// file `ini` and keeps its outbox beside it. Throws when it cannot listen.
inline station::EngineOptions OptionsFedBy(QTcpServer& timingPc, const std::filesystem::path& ini) {
    if (!timingPc.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("cannot listen for the station");
    }
    station::EngineOptions options;
    options.feedPort = timingPc.serverPort();
    options.settingsFile = ini;
    options.outboxFile = ini.parent_path() / "outbox.json";
    return options;
}

class EngineThread {
public:
    // Starts an engine with `options` (whose feed port is the one `timingPc`
    // listens on) and waits for it to connect. Throws when it does not within
    // 20 s.
    EngineThread(const station::EngineOptions& options, QTcpServer& timingPc) {
        auto* engine = new station::Engine(options);
        engine_ = engine;
        engine->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, engine, &QObject::deleteLater);
        thread_.start();
        QMetaObject::invokeMethod(&engine->StartUpSequence(), &station::StartUp::Begin, Qt::QueuedConnection);
        if (!timingPc.waitForNewConnection(20000)) {
            Stop();
            throw std::runtime_error("the station did not connect");
        }
        feed_ = timingPc.nextPendingConnection();
    }
    ~EngineThread() { Stop(); }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // The timing PC's end of the feed.
    QTcpSocket* Feed() const { return feed_; }
    // The engine, to connect to its parts' signals (it lives on its own thread).
    station::Engine& Engine() const { return *engine_; }

    // Ends the engine's thread; the engine is deleted on it.
    void Stop() {
        thread_.quit();
        thread_.wait();
    }

private:
    QThread thread_;
    station::Engine* engine_ = nullptr;
    QTcpSocket* feed_ = nullptr;
};

} // namespace bench
