// The timing-PC simulator: writes the timing databases of a generated race
// into a folder, listens on the feed port and, once the station has
// connected, plays the race: heat 1, then heat 2 after a heat change. One
// line on standard output per step. Exits 0 when the race has been played.
//
//   timing_pc_sim --dir <folder> [--address 127.0.0.1] [--port 5409]
//                 [--competitors 24] [--seed 1] [--event 1] [--heats 2]
//                 [--tick-ms <ms> | --speed <factor>] [--step-ms 1000]
//                 [--once | --loop]

#include "sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Returns the exit code so that main can end with "return Fail(...)". 2 stands for unusable
// arguments or a race that cannot be made, 1 for a player that fails.
int Fail(const QString& text) {
    std::fprintf(stderr, "timing_pc_sim: %s\n", text.toUtf8().constData());
    return 2;
}

// The whole text must be a number within the inclusive bounds: "12x", an empty text and a value
// too large for long long all give an empty result.
std::optional<long long> Number(const QString& text, long long low, long long high) {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Checks the arguments before it makes the race, then hands the race to a Player and runs the
// event loop until the player's finished signal supplies the exit code.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"timing_pc_sim"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Plays a generated ski race as a timing PC: databases and feed."_s);
    parser.addHelpOption();
    const QCommandLineOption dirOption(u"dir"_s, u"Folder of the timing databases (created when missing)."_s,
                                       u"folder"_s);
    const QCommandLineOption addressOption(u"address"_s, u"Address to listen on (default 127.0.0.1)."_s,
                                           u"address"_s, u"127.0.0.1"_s);
    const QCommandLineOption portOption(u"port"_s, u"Feed port (default 5409; 0 picks a free one)."_s,
                                        u"port"_s, u"5409"_s);
    const QCommandLineOption competitorsOption(u"competitors"_s, u"Number of competitors (default 24)."_s,
                                               u"n"_s, u"24"_s);
    const QCommandLineOption seedOption(u"seed"_s, u"Seed of the race (default 1)."_s, u"seed"_s, u"1"_s);
    const QCommandLineOption eventOption(u"event"_s, u"Event number (default 1)."_s, u"n"_s, u"1"_s);
    const QCommandLineOption heatsOption(u"heats"_s, u"Number of heats, 1 or 2 (default 2)."_s, u"n"_s,
                                         u"2"_s);
    // Neither this option nor --speed has a default value; when both are absent, the wall time per
    // step is taken from --step-ms further down.
    const QCommandLineOption tickOption(u"tick-ms"_s, u"Wall time per step in milliseconds."_s, u"ms"_s);
    const QCommandLineOption speedOption(u"speed"_s, u"Race time per wall time (default 1: real time)."_s,
                                         u"factor"_s);
    const QCommandLineOption stepOption(u"step-ms"_s, u"Race time per step in milliseconds (default 1000)."_s,
                                        u"ms"_s, u"1000"_s);
    // Only checked against --loop: playing once is what happens whenever --loop is absent.
    const QCommandLineOption onceOption(u"once"_s, u"Play the race once and exit (the default)."_s);
    const QCommandLineOption loopOption(u"loop"_s, u"Play the race again and again."_s);
    parser.addOptions({dirOption, addressOption, portOption, competitorsOption, seedOption, eventOption,
                       heatsOption, tickOption, speedOption, stepOption, onceOption, loopOption});
    // Handles --help and unknown options by ending the program here, so the code below sees only
    // options that were declared.
    parser.process(app);

    if (!parser.isSet(dirOption) || parser.value(dirOption).isEmpty()) {
        return Fail(u"--dir is required"_s);
    }
    if (parser.isSet(onceOption) && parser.isSet(loopOption)) {
        return Fail(u"--once and --loop exclude each other"_s);
    }
    if (parser.isSet(tickOption) && parser.isSet(speedOption)) {
        return Fail(u"--tick-ms and --speed exclude each other"_s);
    }
    // The bounds given to Number are also what makes the later casts lossless: 65535 fits quint16
    // and 4294967295 is the largest 32-bit seed.
    const auto port = Number(parser.value(portOption), 0, 65535);
    const auto competitors = Number(parser.value(competitorsOption), 1, 100000);
    const auto seed = Number(parser.value(seedOption), 0, 4294967295LL);
    const auto event = Number(parser.value(eventOption), 0, 9999);
    const auto heats = Number(parser.value(heatsOption), 1, 2);
    const auto step = Number(parser.value(stepOption), 1, 3600000);
    // Tests whether each optional holds a value, not the value itself, so "--seed 0" and "--port
    // 0" pass.
    if (!port || !competitors || !seed || !event || !heats || !step) {
        return Fail(u"a number is missing or out of range (see --help)"_s);
    }
    // Takes numeric IPv4 or IPv6 addresses and looks up no names: "localhost" gives a null address
    // and is refused.
    const QHostAddress address(parser.value(addressOption));
    if (address.isNull()) {
        return Fail(u"not an address: "_s + parser.value(addressOption));
    }

    simulator::RaceSettings settings;
    settings.competitors = static_cast<int>(*competitors);
    settings.seed = static_cast<std::uint32_t>(*seed);
    settings.event = static_cast<int>(*event);
    settings.heats = static_cast<int>(*heats);
    settings.stepMs = static_cast<int>(*step);

    simulator::Player::Options options;
    options.address = address;
    options.port = static_cast<quint16>(*port);
    options.loop = parser.isSet(loopOption);
    // Equal wall time and race time per step is real time; the branches below replace it only on
    // request.
    options.tickMs = settings.stepMs;
    if (parser.isSet(tickOption)) {
        // Parsed only when given, since an absent option has an empty text, which Number would
        // refuse. Unlike --step-ms, 0 is accepted.
        const auto tick = Number(parser.value(tickOption), 0, 3600000);
        if (!tick) {
            return Fail(u"--tick-ms must be a number of milliseconds"_s);
        }
        options.tickMs = static_cast<int>(*tick);
    } else if (parser.isSet(speedOption)) {
        bool ok = false;
        const double speed = parser.value(speedOption).toDouble(&ok);
        if (!ok || !(speed > 0) || !std::isfinite(speed)) {
            return Fail(u"--speed must be a positive factor"_s);
        }
        // A step of 1000 ms at speed 10 gives 100 ms, and at speed 5000 it rounds to 0. A speed of
        // 0.0001 would give 10000000 ms and is capped at one hour; capping before rounding keeps a
        // tiny factor from overflowing the int.
        options.tickMs = static_cast<int>(std::lround(std::min(settings.stepMs / speed, 3600000.0)));
    }

    // The optional lets the race be assigned inside the try block and still be there for the
    // player after it.
    std::optional<simulator::Race> race;
    try {
        race = simulator::MakeRace(settings);
    } catch (const std::exception& e) {
        return Fail(QString::fromUtf8(e.what()));
    }

    // std::endl flushes after each line, so a script reading through a pipe sees a step when it
    // happens.
    const auto log = [](const std::string& line) { std::cout << line << std::endl; };
    simulator::Player player(std::move(*race), parser.value(dirOption).toStdString(), options, log);
    // Connected before Start, so that the handler is in place before the player begins. It only
    // ends the event loop; main then returns and destroys the player.
    QObject::connect(&player, &simulator::Player::finished, &app,
                     [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
    if (!player.Start()) {
        return 1;
    }
    return QCoreApplication::exec();
}
