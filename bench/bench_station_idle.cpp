// CPU use of the real station program on a connected, silent feed.
//
// The program (orvana_ruru beside this benchmark) is started on the offscreen
// platform with its watchdog lengthened to an hour, connected to a timing PC
// played here that sends one sync line and then nothing. Once the station has
// published what that line asks for, the CPU time of the whole process
// (utime + stime of /proc/<pid>/stat) and its context switches over all
// threads are read at the beginning and the end of a few idle seconds (5, or
// the number given on the command line). The goal: no CPU between timer
// ticks, and no timer ticking while nothing happens.

#include "http_server.h"
#include "station.h"
#include "timing_fixture.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
        const std::filesystem::path program =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "orvana_ruru";
        std::random_device device;
        const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                           ("orvana_bench_station_idle_" + std::to_string(device()));
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "station");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root.string() + "/config"));

        testsupport::TimingFiles::Write(root / "chronyx", testsupport::RandomRace(100, 3));
        testsupport::RecordingServer web;
        QTcpServer timingPc;
        if (!timingPc.listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("cannot listen for the station");
        }
        simulator::StationProgram station(root / "station");
        simulator::StationProgram::Setup setup;
        setup.program = program;
        setup.timingDir = root / "chronyx";
        setup.webBaseUrl = web.BaseUrl();
        setup.engineOptions = {{"feedPort", timingPc.serverPort()}, {"watchdogIntervalMs", 3600000}};
        if (!station.Start(setup)) {
            throw std::runtime_error("cannot start " + program.string());
        }
        if (!timingPc.waitForNewConnection(30000)) {
            throw std::runtime_error("the station did not connect");
        }
        QTcpSocket* feed = timingPc.nextPendingConnection();
        feed->write("SYNC;1\n");
        feed->waitForBytesWritten(10000);
        const auto published = [&] {
            for (const auto& r : web.Requests()) {
                if (r.target == "/123/startlist") {
                    return true;
                }
            }
            return false;
        };
        for (int i = 0; i < 300 && !published(); ++i) {
            web.WaitForRequests(web.RequestCount() + 1, std::chrono::milliseconds(100));
        }
        if (!published()) {
            throw std::runtime_error("the station did not publish");
        }
        // Let whatever the start and the first chunk left behind settle.
        std::this_thread::sleep_for(std::chrono::seconds(1));

        const qint64 pid = station.Pid();
        const auto cpu0 = simulator::CpuMilliseconds(pid);
        const auto switches0 = simulator::ContextSwitches(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const auto cpu1 = simulator::CpuMilliseconds(pid);
        const auto switches1 = simulator::ContextSwitches(pid);
        if (!cpu0 || !cpu1 || !switches0 || !switches1 || !station.Running()) {
            throw std::runtime_error("cannot read the station's figures");
        }
        const auto cpu = *cpu1 - *cpu0;
        const auto switches = *switches1 - *switches0;
        std::printf(
            "idle station, connected silent feed, %.1f s: CPU %lld ms (%.2f %%), %lld context switches "
            "(%.1f per second) (goal: no CPU between timer ticks)\n",
            elapsed, static_cast<long long>(cpu), 100.0 * static_cast<double>(cpu) / (elapsed * 1000.0),
            static_cast<long long>(switches), static_cast<double>(switches) / elapsed);
        delete feed;
        station.Kill();
        std::filesystem::remove_all(root);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_station_idle: %s\n", e.what());
        return 1;
    }
}
