/*
 * Holds the operator's entries and list columns in memory and keeps the settings file in step with
 * them. Load fills config_ and must run before ShowAndSave, which decodes the password, shows the
 * entries and sends them through the same Save as the operator's. Entries coming from the window
 * pass through TakeEntries, which compares them with what is held; the connection is written only
 * when something changed. Signals then report the result, and a failed write is reported while
 * memory keeps the new values. Saving, choosing a folder and toggling a column run inside Guarded,
 * with a callback that emits problemReported.
 */
#include "station/settingseditor.h"

#include "publish/request.h"
#include "settings/settings.h"
#include "station/guard.h"
#include "station/logcategories.h"
#include "station/translated.h"
#include "text/fields.h"

#include <QDebug>
#include <QUrl>
#include <algorithm>
#include <cctype>

using namespace Qt::StringLiterals;

namespace station {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Trim(const std::string& text) {
    return std::string(text::TrimBlanks(text));
}

// The unsigned char matters: std::tolower is undefined for negative values, which the bytes of
// non-ASCII UTF-8 text can be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

SettingsEditor::SettingsEditor(const EngineOptions& options, QObject* parent)
    : QObject(parent),
      file_(options.settingsFile.empty() ? settings::SettingsFilePath() : options.settingsFile) {}

// The file is read before its existence is tested; that test only chooses which line goes to the
// journal.
void SettingsEditor::Load() {
    settings::TConfig& config = config_;
    settings::LoadConfig(config, file_);
    const QString file = QString::fromStdU16String(file_.u16string());
    // With an error code, exists() does not throw on a file system error; it answers false, and
    // the journal then says there is no file.
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        qCInfo(lcSettings).noquote() << OperatorLine(
            tr("Soubor nastavení %1 zatím není, údaje jsou prázdné").arg(file),
            u"no settings file at %1; the entries start empty"_s.arg(file));
    } else {
        const auto quoted = [](const std::string& value, const QString& none) {
            return value.empty() ? none : u"\"%1\""_s.arg(Q(value));
        };
        // Only whether a password is stored is logged, never its text.
        qCInfo(lcSettings).noquote() << OperatorLine(
            tr("Nastavení načteno ze souboru %1").arg(file),
            u"settings read from %1: user %2, timing PC %3, folder %4, %5"_s.arg(
                file, quoted(config.User, u"none"_s), quoted(config.IP, u"none"_s),
                quoted(config.Dir, u"none"_s), config.Code.empty() ? u"no password"_s : u"a password"_s));
    }
    // From here on the address is not empty, so the comparison below reacts only to a different
    // address given in the file.
    if (config.URL.empty()) {
        config.URL = settings::kDefaultServerUrl;
    }
    if (config.URL != settings::kDefaultServerUrl) {
        // A rehearsal line left in the settings file must be seen before the race, not after.
        const QUrl url(Q(config.URL));
        // QUrl::port() is -1 when the address names no port, and the host then stands alone;
        // otherwise it reads like "localhost:8080". An address without a recognisable host is
        // shown as written in the file.
        const QString where = url.port() > 0 ? u"%1:%2"_s.arg(url.host()).arg(url.port()) : url.host();
        qCWarning(lcSettings).noquote()
            << OperatorLine(tr("Zkouška: stanice publikuje na %1, ne na živé výsledky")
                                .arg(where.isEmpty() ? Q(config.URL) : where),
                            u"the web service is not the built-in one: %1 (a rehearsal?)"_s.arg(
                                url.toDisplayString(QUrl::RemoveUserInfo)));
        Q_EMIT rehearsalServer(where.isEmpty() ? Q(config.URL) : where);
    }
}

void SettingsEditor::ShowAndSave() {
    settings::TConfig& config = config_;
    Q_EMIT togglesChanged(settings::IsOn(config.NAT), settings::IsOn(config.CLUB));

    // Must come before the entries are built and before Save: TakeEntries compares the shown
    // password with password_, and the same text on both sides leaves config.Code as it was read.
    SetPassword(settings::DecodePassword(config));
    Entries shown{Q(config.User), Q(password_), Q(config.IP), Q(config.Dir)};
    if (config.IP == "127.0.0.1") {
        shown.ip = u"localhost"_s;
    }
    if (Lower(Trim(shown.ip.toStdString())) == "localhost") {
        // Set so that Save sees a difference and stores the name as typed.
        config.IP = "127.0.0.1";
    }
    // Sent before Save, whose signals may still correct a field just filled (ipRestored) or mark
    // it as missing.
    Q_EMIT entriesShown(shown);
    Q_EMIT startEnabledChanged(false);
    Save(shown, false);
}

// Each entry is judged on its own, so a refused address does not keep the others from being taken.
// The typed text is compared before trimming: "12 " against a stored "12" counts as a change
// although the same value is stored.
bool SettingsEditor::TakeEntries(const Entries& entries) {
    settings::TConfig& config = config_;
    bool changed = false;
    const std::string user = entries.user.toStdString();
    if (user != config.User) {
        config.User = Trim(user);
        changed = true;
    }
    const std::string ip = entries.ip.toStdString();
    if (ip != config.IP) {
        const auto dots = std::count(ip.begin(), ip.end(), '.');
        // A cleared field has no dots and is refused like a name, so a stored address cannot be
        // emptied here. A refusal leaves `changed` alone and by itself causes no write.
        if (dots == 3 || Lower(Trim(ip)) == "localhost") {
            config.IP = Trim(ip);
            changed = true;
        } else {
            // The timing PC is reached by its IPv4 address (or as
            // localhost); a name would be looked up anew at every
            // reconnection and may fail in the middle of a race.
            const QString told =
                tr("„%1“ není IP adresa (např. 192.168.1.20) ani localhost – ponechána předchozí adresa")
                    .arg(entries.ip);
            qCWarning(lcSettings).noquote() << OperatorLine(
                told, u"the timing PC entry \"%1\" is not an IPv4 address; \"%2\" is kept"_s.arg(
                          entries.ip, Q(config.IP)));
            Q_EMIT ipRestored(Q(config.IP), told);
        }
    }
    const std::string dir = entries.dir.toStdString();
    if (dir != config.Dir) {
        config.Dir = Trim(dir);
        changed = true;
    }
    const std::string password = entries.password.toStdString();
    if (password != password_) {
        SetPassword(Trim(password));
        // config.Code is the encoded form that goes with the settings record; it has to follow
        // password_ at once, or the two would disagree.
        config.Code = settings::EncodePassword(password_);
        changed = true;
    }
    return changed;
}

void SettingsEditor::TellMissingEntries() {
    const bool user = config_.User.empty();
    const bool password = publish::IsBlankPassword(password_);
    // 1 for the ID, 2 for the password, 3 for both. The initial -1 equals none of these, so the
    // first call always records its state and warns if something is missing.
    const int missing = (user ? 1 : 0) | (password ? 2 : 0);
    // Saving again with the same gap adds no second warning; going from 3 to 2 warns again, with
    // the shorter text.
    if (missing != missingTold_) {
        missingTold_ = missing;
        if (missing != 0) {
            const QString told = user && password
                                     ? tr("Chybí ID uživatele a heslo: vyplňte je a stiskněte Uložit")
                                 : user ? tr("Chybí ID uživatele: vyplňte ho a stiskněte Uložit")
                                        : tr("Chybí heslo: vyplňte ho a stiskněte Uložit");
            // When both are missing the English detail names the password, because that alone
            // stops all publishing.
            qCWarning(lcSettings).noquote() << OperatorLine(
                told, password ? u"the password is blank: nothing is published"_s
                               : u"the user ID is blank: documents go to the service without it"_s);
        }
    }
    // Sent on every call, also when nothing is missing, so that the receiver can clear earlier
    // hints. A missing folder is told only here and not in the journal.
    Q_EMIT entriesMissing(user, password, Trim(config_.Dir).empty());
}

void SettingsEditor::SaveConnection(const Entries& entries) {
    Save(entries, true);
}

// connectionSaved goes out even when no entry changed or the write failed, so pressing Save also
// serves to restart the link. byOperator only affects how the write is logged.
void SettingsEditor::Save(const Entries& entries, bool byOperator) {
    Guarded(
        steps::Save,
        [&] {
            if (TakeEntries(entries)) {
                WriteConnection(byOperator);
            }
            TellMissingEntries();
            // Taken from the stored folder after trimming, so an entry of blanks counts as no
            // folder.
            const bool start = !config_.Dir.empty();
            if (start) {
                Q_EMIT startEnabledChanged(false);
            }
            Q_EMIT connectionSaved(start);
        },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

void SettingsEditor::ChooseFolder(const QString& folder, const Entries& typed) {
    Guarded(
        steps::Save,
        [&] {
            // After a cancelled dialog the typed entries are neither taken nor written; only
            // folderChosen follows.
            if (!folder.isEmpty()) {
                Entries entries = typed;
                entries.dir = folder;
                if (TakeEntries(entries)) {
                    WriteConnection(true);
                }
                TellMissingEntries();
                // Nothing typed is left unsaved; the courier goes with these entries.
                Q_EMIT startEnabledChanged(false);
                // False although a folder is now set: folderChosen below restarts the link, and
                // true would ask for a second start.
                Q_EMIT connectionSaved(false);
            }
            // Chosen or cancelled, the link is (re)started with what is set now.
            Q_EMIT folderChosen();
        },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

void SettingsEditor::ToggleNation() {
    Guarded(
        steps::Toggle, [this] { ToggleColumn(config_.NAT); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

void SettingsEditor::ToggleClub() {
    Guarded(
        steps::Toggle, [this] { ToggleColumn(config_.CLUB); },
        [this](const QString& text) { Q_EMIT problemReported(text); });
}

// The flag changes first, because whoever handles columnsChanged reads the new state through
// Columns(). Any value that IsOn does not accept turns into "1". The signals go out even if the
// write failed.
void SettingsEditor::ToggleColumn(std::string& flag) {
    flag = settings::IsOn(flag) ? "0" : "1";
    WriteColumns();
    Q_EMIT columnsChanged();
    Q_EMIT togglesChanged(settings::IsOn(config_.NAT), settings::IsOn(config_.CLUB));
}

// Leaves config_.Code alone: at start-up the password was just decoded from it, and TakeEntries
// encodes a new one itself.
void SettingsEditor::SetPassword(const std::string& password) {
    password_ = password;
}

// Built from the flags at each call, so a copy taken before a toggle does not follow it.
race::ListColumns SettingsEditor::Columns() const {
    race::ListColumns columns;
    columns.nation = settings::IsOn(config_.NAT);
    columns.club = settings::IsOn(config_.CLUB);
    return columns;
}

void SettingsEditor::WriteConnection(bool byOperator) {
    const settings::TConfig& config = config_;
    const QString file = QString::fromStdU16String(file_.u16string());
    // A failure is told through the signal and not thrown from here, so Save carries on and the
    // link still starts with the entries in memory.
    if (const auto saved = settings::SaveConnection(config, file_); !saved) {
        const QString told = Translated(saved.reason);
        qCWarning(lcSettings).noquote()
            << OperatorLine(told, u"saving the connection settings to %1 failed"_s.arg(file));
        Q_EMIT settingsNotSaved(told);
    } else if (byOperator) {
        qCInfo(lcSettings).noquote() << OperatorLine(
            tr("Nastavení připojení uloženo"),
            u"connection settings saved: user \"%1\", password %2, timing PC \"%3\", folder \"%4\""_s.arg(
                Q(config.User), password_.empty() ? u"empty"_s : u"set"_s, Q(config.IP), Q(config.Dir)));
    } else {
        // What the file held, written back as the window shows it (the
        // timing PC as "localhost"): the operator saved nothing.
        qCDebug(lcSettings).noquote()
            << u"start-up: the settings as read written to %1 (timing PC \"%2\")"_s.arg(file, Q(config.IP));
    }
}

void SettingsEditor::WriteColumns() {
    const settings::TConfig& config = config_;
    if (const auto saved = settings::SaveSettings(config, file_); saved) {
        // The operator reads on or off as IsOn judges the flag, while the English detail shows the
        // stored text itself.
        const auto word = [](const std::string& flag) {
            return settings::IsOn(flag) ? tr("zapnuto") : tr("vypnuto");
        };
        qCInfo(lcSettings).noquote() << OperatorLine(
            tr("Sloupce listin uloženy: NAT %1, CLUB %2").arg(word(config.NAT), word(config.CLUB)),
            u"list columns saved: NAT=%1, CLUB=%2"_s.arg(Q(config.NAT), Q(config.CLUB)));
    } else {
        const QString told = Translated(saved.reason);
        qCWarning(lcSettings).noquote()
            << OperatorLine(told, u"saving the list columns to %1 failed"_s.arg(
                                      QString::fromStdU16String(file_.u16string())));
        // The switch is not turned back: the lists follow the new columns in this run, and the
        // next toggle tries the file again.
        Q_EMIT settingsNotSaved(told);
    }
}

} // namespace station
