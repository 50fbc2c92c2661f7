// The computer under the race as the station reads it on Linux: the power
// supplies of /sys/class/power_supply and the route tables of /proc/net, laid
// out in a folder of the test the way the kernel lays them out; its sleep;
// the crash dumps kept; the end of a process that nobody collects.
#include "platform/computer.h"
#include "platform/crashdump.h"
#include "platform/process.h"
#include "testmain.h"
#include "testpaths.h"

#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <map>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// One supply as "<name>": {"type": "Battery", "capacity": "34", ...}.
using Supplies = std::map<std::string, std::map<std::string, std::string>>;

fs::path WriteSupplies(const QTemporaryDir& dir, const Supplies& supplies) {
    const fs::path folder = testsupport::PathOf(dir) / "power_supply";
    fs::create_directories(folder);
    for (const auto& [name, files] : supplies) {
        fs::create_directories(folder / name);
        for (const auto& [file, value] : files) {
            testsupport::WriteBytes(folder / name / file, value + "\n");
        }
    }
    return folder;
}

const std::string kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

Q_DECLARE_METATYPE(Supplies)
Q_DECLARE_METATYPE(platform::PowerStatus)

class ComputerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void powerSupplies_data() {
        QTest::addColumn<Supplies>("supplies");
        QTest::addColumn<platform::PowerStatus>("expected");
        const auto battery = [](const std::string& capacity, const std::string& status) {
            return std::map<std::string, std::string>{
                {"type", "Battery"}, {"present", "1"}, {"capacity", capacity}, {"status", status}};
        };
        const auto mains = [](bool online) {
            return std::map<std::string, std::string>{{"type", "Mains"}, {"online", online ? "1" : "0"}};
        };
        QTest::newRow("desktop: mains only") << Supplies{{"AC", mains(true)}} << platform::PowerStatus{};
        QTest::newRow("nothing listed") << Supplies{} << platform::PowerStatus{};
        QTest::newRow("laptop charging") << Supplies{{"AC", mains(true)}, {"BAT0", battery("80", "Charging")}}
                                         << platform::PowerStatus{true, false, 80};
        QTest::newRow("laptop on its battery")
            << Supplies{{"AC", mains(false)}, {"BAT0", battery("34", "Discharging")}}
            << platform::PowerStatus{true, true, 34};
        // Full and on the charger, a battery may say "Discharging" a moment: the charger decides.
        QTest::newRow("charger online decides")
            << Supplies{{"ADP1", mains(true)}, {"BAT0", battery("100", "Discharging")}}
            << platform::PowerStatus{true, false, 100};
        QTest::newRow("no charger listed, discharging")
            << Supplies{{"BAT0", battery("12", "Discharging")}} << platform::PowerStatus{true, true, 12};
        QTest::newRow("no charger listed, full")
            << Supplies{{"BAT0", battery("100", "Full")}} << platform::PowerStatus{true, false, 100};
        QTest::newRow("USB-C charger")
            << Supplies{{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}},
                        {"BAT1", battery("55", "Charging")}}
            << platform::PowerStatus{true, false, 55};
        QTest::newRow("two batteries: their mean") << Supplies{{"AC", mains(false)},
                                                               {"BAT0", battery("30", "Discharging")},
                                                               {"BAT1", battery("41", "Discharging")}}
                                                   << platform::PowerStatus{true, true, 36};
        // A wireless mouse's battery is not the computer's.
        QTest::newRow("a mouse's battery") << Supplies{{"AC", mains(true)},
                                                       {"hidpp_battery_0",
                                                        {{"type", "Battery"},
                                                         {"scope", "Device"},
                                                         {"capacity", "5"},
                                                         {"status", "Discharging"}}}}
                                           << platform::PowerStatus{};
        QTest::newRow("battery bay empty")
            << Supplies{{"AC", mains(false)}, {"BAT0", {{"type", "Battery"}, {"present", "0"}}}}
            << platform::PowerStatus{};
        QTest::newRow("charge unknown or nonsense")
            << Supplies{{"AC", mains(false)}, {"BAT0", battery("abc", "Discharging")}}
            << platform::PowerStatus{true, true, -1};
    }
    void powerSupplies() {
        QFETCH(Supplies, supplies);
        QFETCH(platform::PowerStatus, expected);
        QTemporaryDir dir;
        const platform::PowerStatus read = platform::ReadPowerSupplies(WriteSupplies(dir, supplies));
        QCOMPARE(read.hasBattery, expected.hasBattery);
        QCOMPARE(read.onBattery, expected.onBattery);
        QCOMPARE(read.percent, expected.percent);
    }

    void routeTables_data() {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("routes");
        const QByteArray header = testsupport::Bytes(kRouteHeader);
        const QByteArray ownNet = "wlan0\t0002A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n";
        QTest::newRow("hotel Wi-Fi")
            << header + "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" + ownNet
            << QByteArray() << true << u"wlan0 0102A8C0\n"_s;
        QTest::newRow("only the own network") << header + ownNet << QByteArray() << false << QString();
        QTest::newRow("nothing at all") << header << QByteArray() << false << QString();
        QTest::newRow("a route that is down")
            << header + "wlan0\t00000000\t0102A8C0\t0002\t0\t0\t600\t00000000\t0\t0\t0\n"
            << QByteArray() << false << QString();
        // The kernel's own unreachable default of IPv6, on the loopback.
        const QByteArray unreachable =
            "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
            "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
        QTest::newRow("IPv6 unreachable default") << header << unreachable << false << QString();
        QTest::newRow("phone over IPv6")
            << header
            << unreachable + "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                             "fe80000000000000021122fffe334455 00000400 00000006 00000000 00000003 usb0\n"
            << true << u"usb0 fe80000000000000021122fffe334455\n"_s;
        QTest::newRow("cut file") << QByteArray("wlan0\t000000") << QByteArray("0000") << false << QString();
    }
    void routeTables() {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(bool, reachable);
        QFETCH(QString, routes);
        QTemporaryDir dir;
        const fs::path v4 = testsupport::PathOf(dir) / "route";
        const fs::path v6 = testsupport::PathOf(dir) / "ipv6_route";
        testsupport::WriteBytes(v4, testsupport::Std(ipv4));
        testsupport::WriteBytes(v6, testsupport::Std(ipv6));
        const platform::NetworkState state = platform::ReadRouteTables(v4, v6);
        QCOMPARE(state.reachable, reachable);
        QCOMPARE(QString::fromStdString(state.routes), routes);
    }

    // This computer's own answers: the sleep never shrinks, and where no
    // request to stay awake exists none is claimed.
    void thisComputer() {
        const auto computer = platform::ThisComputer();
        const std::int64_t slept = computer->SleptMs();
        QVERIFY(slept >= 0);
        QVERIFY(computer->SleptMs() >= slept);
#ifndef _WIN32
        QVERIFY(!computer->HoldAwake(true));
        QVERIFY(!computer->HoldAwake(false));
        // The container's or the machine's routes, read from the real files without a failure.
        const auto network = computer->Network();
        QCOMPARE(network.reachable, !network.routes.empty());
#endif
    }

    // The newest dumps stay (their names carry their time), the older and
    // what is not a dump of the station go or stay as they should.
    void crashDumpsKeepTheNewest() {
        QTemporaryDir dir;
        const fs::path folder = testsupport::PathOf(dir);
        const std::vector<std::string> dumps{
            "orvana_ruru-20250110-101500-11.dmp", "orvana_ruru-20250111-090000-12.dmp",
            "orvana_ruru-20250111-090001-13.dmp", "orvana_ruru-20250112-120000-14.dmp",
            "orvana_ruru-20250112-120500-15.dmp", "orvana_ruru-20250113-080000-16.dmp",
            "orvana_ruru-20250113-080001-17.dmp"};
        for (const auto& name : dumps) {
            testsupport::WriteBytes(folder / name, "MDMP");
        }
        testsupport::WriteBytes(folder / "orvana_ruru.log", "log");
        testsupport::WriteBytes(folder / "other-20200101-000000-1.dmp", "MDMP");
        platform::PruneCrashDumps(folder, "orvana_ruru", 4);
        for (std::size_t i = 0; i < dumps.size(); ++i) {
            QVERIFY2(fs::exists(folder / dumps[i]) == (i >= 3), dumps[i].c_str());
        }
        QVERIFY(fs::exists(folder / "orvana_ruru.log"));
        QVERIFY(fs::exists(folder / "other-20200101-000000-1.dmp"));
        platform::PruneCrashDumps(folder / "missing", "orvana_ruru", 4); // no folder: nothing to do
    }

    // A process that has ended is seen to have ended even while nobody has
    // collected it (a zombie): the supervisor's and the hand-over's wait.
    void endedProcessThatNobodyCollected() {
#ifdef _WIN32
        QSKIP("zombies are POSIX");
#else
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(0);
        }
        QVERIFY(child > 0);
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(platform::WaitForProcessEnd(child, std::chrono::seconds(10), std::chrono::milliseconds(20)));
        QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(5));
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A process that runs is waited for until the bound.
        QVERIFY(!platform::WaitForProcessEnd(::getpid(), std::chrono::milliseconds(100),
                                             std::chrono::milliseconds(20)));
#endif
    }
};

ORVANA_TEST_CLASS(ComputerTest)
#include "tst_computer.moc"
