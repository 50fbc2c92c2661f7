#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <string>

namespace station {

// One step of the station's work, named twice: in English for the error
// output, for the operator in Czech (translated in context "station::Step").
struct Step {
    const char* log;
    const char* shown;
};

// The steps are read like the members of an enumeration (steps::Save).
// NOLINTBEGIN(readability-identifier-naming)
namespace steps {
inline constexpr Step Save{"save", QT_TRANSLATE_NOOP("station::Step", "uložení nastavení")};
inline constexpr Step ShowForm{"start-up", QT_TRANSLATE_NOOP("station::Step", "spuštění")};
inline constexpr Step Toggle{"list columns", QT_TRANSLATE_NOOP("station::Step", "přepnutí sloupců")};
inline constexpr Step Message{"text message", QT_TRANSLATE_NOOP("station::Step", "zpráva")};
inline constexpr Step ClearWeb{"clear web", QT_TRANSLATE_NOOP("station::Step", "smazání webu")};
inline constexpr Step Republish{"publish everything again",
                                QT_TRANSLATE_NOOP("station::Step", "publikování všeho znovu")};
inline constexpr Step Close{"close", QT_TRANSLATE_NOOP("station::Step", "ukončení")};
inline constexpr Step Link{"timing-PC link", QT_TRANSLATE_NOOP("station::Step", "spojení s měřícím PC")};
inline constexpr Step Online{"online state", QT_TRANSLATE_NOOP("station::Step", "stav závodu")};
inline constexpr Step Sync{"sync line", QT_TRANSLATE_NOOP("station::Step", "synchronizace")};
inline constexpr Step StartList{"start lists", QT_TRANSLATE_NOOP("station::Step", "startovní listiny")};
inline constexpr Step Course{"course", QT_TRANSLATE_NOOP("station::Step", "závodníci na trati")};
inline constexpr Step Finish{"finish and results", QT_TRANSLATE_NOOP("station::Step", "cíl a výsledky")};
inline constexpr Step Update{"update", QT_TRANSLATE_NOOP("station::Step", "aktualizace")};
inline constexpr Step System{"watching the computer",
                             QT_TRANSLATE_NOOP("station::Step", "sledování počítače")};
} // namespace steps
// NOLINTEND(readability-identifier-naming)

// Receives the operator's text of a problem the station skipped.
using ProblemSink = std::function<void(const QString& text)>;

// Tells the operator that `step` failed and was skipped, with the reason
// (which also goes to the error output); an empty reason is left out.
void ReportSkipped(const Step& step, const std::string& reason, const ProblemSink& report);

// Runs one handler, or one step of a chunk, and keeps the station alive
// whatever it throws: the operator is told in Czech which step failed and
// why (ReportSkipped with what the exception says), and the caller goes on.
// Returns false when the work threw.
bool Guarded(const Step& step, const std::function<void()>& work, const ProblemSink& report);

} // namespace station
