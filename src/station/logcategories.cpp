#include "station/logcategories.h"

Q_LOGGING_CATEGORY(lcLink, "orvana.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRace, "orvana.race", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPublish, "orvana.publish", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "orvana.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "orvana.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "orvana.app", QtInfoMsg)
