/*
 * Chooses the windows' language, installs its translations while one object lives, and finds the
 * matching info page. Choose turns the setting into a language, and a Translations object built
 * from that language sets the shared `current`. Current and NumberLocale read that value until the
 * destructor puts the earlier one back.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

using namespace Qt::StringLiterals;

namespace language {

namespace {

Language current = Language::Czech;

QLocale LocaleOf(Language language) {
    return language == Language::English ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                         : QLocale(QLocale::Czech, QLocale::CzechRepublic);
}

} // namespace

// Trimming and lowercasing come first, so " EN " selects English. A blank setting falls back to
// the system's language silently; "de" falls back too, but fills `problem`.
Choice Choose(const std::string& setting, const QLocale& system) {
    Choice choice;
    const QString word = QString::fromStdString(setting).trimmed().toLower();
    if (word == u"cs"_s) {
        choice.language = Language::Czech;
        return choice;
    }
    if (word == u"en"_s) {
        choice.language = Language::English;
        return choice;
    }
    const bool czechOrSlovak = system.language() == QLocale::Czech || system.language() == QLocale::Slovak;
    choice.language = czechOrSlovak ? Language::Czech : Language::English;
    if (!word.isEmpty()) {
        choice.problem =
            u"unknown language \"%1\" in [Settings] Language (cs or en); using %2 from the system"_s.arg(
                QString::fromStdString(setting), czechOrSlovak ? u"cs"_s : u"en"_s);
    }
    return choice;
}

Language Current() {
    return current;
}

QLocale NumberLocale() {
    return LocaleOf(current);
}

// `previousLocale_` is default-constructed before the body runs, so it holds the default locale
// that setDefault is about to replace.
Translations::Translations(Language language) : previous_(current) {
    QLocale::setDefault(LocaleOf(language));
    current = language;
    if (language == Language::Czech) {
        // The station's texts are Czech already; Qt's own (the buttons of a
        // message box, the folder dialog) where Qt keeps its translations, or
        // in "translations" beside the program (a deployed station).
        loaded_ = true;
        // The second folder is tried only when the first load fails. If both fail, Loaded still
        // reports true.
        if (qt_.load(u"qtbase_cs"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
            qt_.load(u"qtbase_cs"_s, QCoreApplication::applicationDirPath() + u"/translations"_s)) {
            qtInstalled_ = QCoreApplication::installTranslator(&qt_);
        }
        return;
    }
    if (own_.load(u":/i18n/orvana_en.qm"_s)) {
        ownInstalled_ = QCoreApplication::installTranslator(&own_);
        loaded_ = ownInstalled_;
    }
}

// Overlapping objects must end in reverse order of creation, since each restores what it found.
Translations::~Translations() {
    if (ownInstalled_) {
        QCoreApplication::removeTranslator(&own_);
    }
    if (qtInstalled_) {
        QCoreApplication::removeTranslator(&qt_);
    }
    current = previous_;
    QLocale::setDefault(previousLocale_);
}

std::filesystem::path InfoPage(const std::filesystem::path& czechPage, Language language) {
    if (language == Language::English) {
        std::filesystem::path english = czechPage;
        // "info.htm" becomes "info_en.htm" in the same folder.
        english.replace_filename(czechPage.stem().string() + "_en" + czechPage.extension().string());
        std::error_code ec;
        if (std::filesystem::is_regular_file(english, ec)) {
            return english;
        }
    }
    return czechPage;
}

} // namespace language
