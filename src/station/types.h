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

// What happened to the link to the timing PC, as the window shows it:
// an attempt to connect begins; the timing PC took the connection; it ended
// the link itself; the connection failed (or was lost) and is tried again;
// the station connects again after dropping the link or after a pause.
enum class LinkEvent { Connecting, Connected, Closed, Failed, Reconnecting };
// Why the program must end now: the server's run switch is off (the operator
// is told), or the update was handed over to the new version.
enum class Ending { RunSwitchOff, HandedOver };
// What keeps the documents from the web service just now: nothing, no answer
// (unreachable, refused connection, timeout), the ID or the password refused,
// a redirect (the address in the settings is wrong), or a document refused
// for another reason.
enum class WebTrouble { None, Unreachable, Login, Redirect, Refused };
Q_DECLARE_METATYPE(LinkEvent)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(WebTrouble)
