#pragma once

// The operator's connection settings and list columns: shown at start-up,
// checked and taken over when the operator saves them, written to the
// settings file. A file that cannot be written never stops the race: the
// operator is told, and the station goes on with what it holds in memory.
// The window and the tests drive it; what the link and the publisher make of
// a saved connection is wired by the engine.

#include "race/records.h"
#include "settings/settings.h"
#include "station/courier.h"
#include "station/engineoptions.h"
#include "station/types.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <string>

namespace station {

class SettingsEditor : public QObject {
    Q_OBJECT
public:
    explicit SettingsEditor(const EngineOptions& options, QObject* parent = nullptr);

    // The settings file in use (the option's, or the one beside the program).
    const std::filesystem::path& File() const { return file_; }

    // The settings record and the password in plain form (memory only):
    // this editor is their one owner; everyone else reads them here.
    const settings::TConfig& Config() const { return config_; }
    const std::string& Password() const { return password_; }
    // Where and as whom the documents go.
    Account CurrentAccount() const { return Account{config_.URL, config_.User, password_}; }
    // The NAT/CLUB columns of the lists, as the switches have them.
    race::ListColumns Columns() const;

    // Reads the settings file; without a web address the built-in one is
    // used for this run (and never written to the file).
    void Load();
    // Shows the entries and the list columns as read, then saves them: the
    // link starts with what the file holds. The start-up's save is no save
    // of the operator's and is not logged as one.
    void ShowAndSave();

public Q_SLOTS:
    // Save: takes over the changed entries, writes them and reports the
    // connection as saved (the link (re)starts).
    void SaveConnection(const Entries& entries);
    // The folder dialog was closed; an empty folder means it was cancelled.
    // The entries as typed meanwhile are taken as Save takes them, so that a
    // folder chosen before Save never writes an ID or a password other than
    // the ones the window shows.
    void ChooseFolder(const QString& folder, const Entries& typed);
    void ToggleNation();
    void ToggleClub();

Q_SIGNALS:
    void entriesShown(const Entries& entries);
    void togglesChanged(bool natOn, bool clubOn);
    // The typed timing-PC address was not taken: the stored one is back,
    // and why, in the operator's words.
    void ipRestored(const QString& ip, const QString& reason);
    // The web service in use is not the built-in one (a rehearsal): its
    // host and port. Said at start-up only.
    void rehearsalServer(const QString& hostAndPort);
    void startEnabledChanged(bool enabled);
    // After every save, the start-up's too: what the operator still has to
    // give (all false once the entries are complete). With a blank password
    // nothing is published at all; without a folder the link stays idle.
    void entriesMissing(bool user, bool password, bool folder);
    // The connection entries were saved; the link (re)starts when `start`
    // (a folder is set).
    void connectionSaved(bool start);
    // A folder was chosen (or the choice cancelled): the link restarts.
    void folderChosen();
    // The NAT/CLUB columns changed: every start list goes again.
    void columnsChanged();
    // The settings file could not be written, and why, in the operator's
    // words; the station goes on with what it holds.
    void settingsNotSaved(const QString& why);
    void problemReported(const QString& text);

private:
    // Save, by the operator or by the start-up (whose own write of what it
    // read is not logged as a save).
    void Save(const Entries& entries, bool byOperator);
    // Takes over the entries that changed; true when any did.
    bool TakeEntries(const Entries& entries);
    // Says what is missing, in the journal when the ID or the password became blank or not.
    void TellMissingEntries();
    void WriteConnection(bool byOperator);
    void WriteColumns();
    void ToggleColumn(std::string& flag);
    void SetPassword(const std::string& password);

    std::filesystem::path file_;
    settings::TConfig config_;
    std::string password_;
    int missingTold_ = -1; // what TellMissingEntries said last (bit 1: user, bit 2: password)
};

} // namespace station
