#pragma once

// The language of the windows: Czech, the language the station is written
// in, or English through Qt's translation system.

#include <QLocale>
#include <QString>
#include <QTranslator>
#include <filesystem>
#include <string>

namespace language {

enum class Language { Czech, English };

struct Choice {
    Language language = Language::Czech;
    // An English line for the journal when the setting was not understood; empty otherwise.
    QString problem;
};

// `[Settings] Language=` ("cs" or "en", any letter case) decides; without it,
// Czech when the system's language is Czech or Slovak, English otherwise. An
// unknown word counts as no setting.
Choice Choose(const std::string& setting, const QLocale& system);

// The language the windows speak now (Czech until an English translation is installed).
Language Current();

// The locale of the current language, for numbers shown in the window.
QLocale NumberLocale();

// Installs the translations of one language into the application for as long
// as the object lives, and makes its locale the default (numbers in the
// window: "0,42" in Czech, "0.42" in English).
class Translations {
public:
    explicit Translations(Language language);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // The station's own translation was found and installed (always true for Czech).
    bool Loaded() const { return loaded_; }

private:
    Language previous_;
    QLocale previousLocale_;
    QTranslator own_;
    QTranslator qt_;
    bool loaded_ = false;
    bool ownInstalled_ = false;
    bool qtInstalled_ = false;
};

// The info page in the language: "info_en.htm" beside `czechPage` for
// English when it is there, the Czech page otherwise.
std::filesystem::path InfoPage(const std::filesystem::path& czechPage, Language language);

} // namespace language
