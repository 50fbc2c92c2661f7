#pragma once

#include <QString>
#include <functional>

namespace station {

// One step of the station's work, named twice: in English for the error
// output, in Czech for the operator.
struct Step {
    const char* log;
    const char* shown;
};

namespace steps {
inline constexpr Step Save{"save", "uložení nastavení"};
inline constexpr Step ShowForm{"start-up", "spuštění"};
inline constexpr Step Toggle{"list columns", "přepnutí sloupců"};
inline constexpr Step Message{"text message", "zpráva"};
inline constexpr Step ClearWeb{"clear web", "smazání webu"};
inline constexpr Step Close{"close", "ukončení"};
inline constexpr Step Link{"timing-PC link", "spojení s měřícím PC"};
inline constexpr Step Online{"online state", "stav závodu"};
inline constexpr Step Sync{"sync line", "synchronizace"};
inline constexpr Step StartList{"start lists", "startovní listiny"};
inline constexpr Step Course{"course", "závodníci na trati"};
inline constexpr Step Finish{"finish and results", "cíl a výsledky"};
inline constexpr Step Update{"update", "aktualizace"};
} // namespace steps

// Receives the operator's text of a problem the station skipped.
using ProblemSink = std::function<void(const QString& text)>;

// Runs one handler, or one step of a chunk, and keeps the station alive
// whatever it throws: the operator is told in Czech which step failed, the
// developer's English detail goes to the error output, and the caller goes on.
// Returns false when the work threw.
bool Guarded(const Step& step, const std::function<void()>& work, const ProblemSink& report);

} // namespace station
