/*
 * Renders an operator text by sending each pattern through Qt's translation lookup, under the
 * context supplied with it.
 */
#include "station/translated.h"

#include <QCoreApplication>
#include <string>

namespace station {

QString Translated(const orvana::OperatorText& text) {
    return QString::fromStdString(text.Render([](const char* context, const char* pattern) {
        return QCoreApplication::translate(context, pattern).toStdString();
    }));
}

} // namespace station
