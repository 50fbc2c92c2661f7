#pragma once

// The plain values that the station core and the window share. Nothing here
// pulls in JSON, SQLite or HTTP headers: the window needs none of them.

#include <QMetaType>
#include <QString>

// The operator's entries as the window holds them when Save runs.
struct Entries {
    QString user;
    QString password;
    QString ip;
    QString dir;
};
Q_DECLARE_METATYPE(Entries)

// The status labels of the main window that the station writes.
enum class StatusLabel { ConChronyx, ConWeb, Codex, Run };
// Colours of the status texts: the default colour, green for a good state, red for a failure.
enum class Tone { Default, Good, Bad };
// What keeps the documents from the web service just now: nothing, no answer
// (unreachable, refused connection, timeout), the ID or the password refused,
// a redirect (the address in the settings is wrong), or a document refused
// for another reason.
enum class WebTrouble { None, Unreachable, Login, Redirect, Refused };
Q_DECLARE_METATYPE(StatusLabel)
Q_DECLARE_METATYPE(WebTrouble)
Q_DECLARE_METATYPE(Tone)
