/*
 * Measures a laid out window and returns a line for each thing that would be read wrongly.
 * LayoutProblems walks the shown labels, buttons and entries once: each is checked against the
 * window's edges, then ShownText picks its text and Fits measures that text in the widget's own
 * font. The controls with text are kept with their rectangles and compared pair by pair, and the
 * window's frame is held against the screen last. The sizes are those of the moment of the call,
 * so the layout must be done before it. The widgets are only read.
 */
#include "app/layoutcheck.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// Falls back to the class, such as "QLabel", so that a problem line names something even where no
// object name was set.
QString Name(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The text a control shows, or nothing for one that shows none (a picture).
QString ShownText(const QWidget* w) {
    // A label with a picture counts as having no text, so the caller leaves it out of the fit and
    // the overlap checks.
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return label->pixmap().isNull() ? label->text() : QString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (const auto* entry = qobject_cast<const QLineEdit*>(w)) {
        return entry->text().isEmpty() ? entry->placeholderText() : entry->text();
    }
    return {};
}

// `text` is what ShownText gave for `w`. `why` is written only when the result is false; on true
// it stays as it was.
bool Fits(const QWidget* w, const QString& text, QString& why) {
    const QFontMetrics metrics = w->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            // Wrapped text grows downwards, so only the height it needs at the present width is
            // compared.
            const int needed = label->heightForWidth(room.width());
            if (needed > label->height()) {
                why = u"needs %1 px of height, has %2"_s.arg(needed).arg(label->height());
                return false;
            }
            return true;
        }
        // The height has 2 px of tolerance, the width none: with 15 px of room a font 17 px high
        // passes and one of 18 px is reported.
        if (metrics.horizontalAdvance(text) > room.width() || metrics.height() > room.height() + 2) {
            why = u"needs %1 x %2 px, has %3 x %4"_s.arg(metrics.horizontalAdvance(text))
                      .arg(metrics.height())
                      .arg(room.width())
                      .arg(room.height());
            return false;
        }
        return true;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        // The style's frame and padding around the text and its picture.
        const int frame = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // A 16 px icon adds 20 px. With text of 50 px and a margin of 6 px the button then needs
        // 76 px, and one 75 px wide is reported.
        const int picture = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int needed = metrics.horizontalAdvance(text) + picture + frame;
        if (needed > button->width() || metrics.height() > button->height()) {
            why = u"needs %1 x %2 px, has %3 x %4"_s.arg(needed)
                      .arg(metrics.height())
                      .arg(button->width())
                      .arg(button->height());
            return false;
        }
        return true;
    }
    if (const auto* entry = qobject_cast<const QLineEdit*>(w)) {
        // An entry scrolls what the operator types; its hint must fit whole.
        if (entry->text().isEmpty() && metrics.horizontalAdvance(text) > entry->width() - 8) {
            why = u"its hint needs %1 px, has %2"_s.arg(metrics.horizontalAdvance(text))
                      .arg(entry->width() - 8);
            return false;
        }
        // The height counts for typed text as well, since scrolling sideways does not help there.
        if (metrics.height() > entry->height()) {
            why = u"its text needs %1 px of height, has %2"_s.arg(metrics.height()).arg(entry->height());
            return false;
        }
    }
    return true;
}

} // namespace

QStringList LayoutProblems(const QWidget& window) {
    QStringList problems;
    struct Shown {
        const QWidget* widget;
        QRect rect; // in the window
    };
    QList<Shown> shown;
    // findChildren goes down through all levels, so controls inside group boxes and other
    // containers are found too.
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the window did, so a window not yet
        // shown can be checked. Child windows have a frame and a place of their own and are left
        // out.
        if (!w->isVisibleTo(&window) || w->isWindow()) {
            continue;
        }
        const bool control = qobject_cast<const QLabel*>(w) != nullptr ||
                             qobject_cast<const QAbstractButton*>(w) != nullptr ||
                             qobject_cast<const QLineEdit*>(w) != nullptr;
        if (!control) {
            continue;
        }
        // Mapped to the window, because a widget's own position is relative to its parent and
        // could not be compared across containers.
        const QRect rect(w->mapTo(&window, QPoint(0, 0)), w->size());
        // This comes before the text is looked at, so a picture or an empty label outside the
        // window is reported too.
        if (!window.rect().contains(rect)) {
            problems << u"%1 leaves the window"_s.arg(Name(w));
        }
        const QString text = ShownText(w);
        if (text.isEmpty()) {
            continue; // a picture, or an empty status
        }
        if (QString why; !Fits(w, text, why)) {
            problems << u"%1 \"%2\" is cut off: %3"_s.arg(Name(w), text, why);
        }
        // A control whose text is cut off is still kept, so it can be named again for an overlap.
        shown.append({w, rect});
    }
    // `j` starts after `i`: each pair is compared once and no control with itself.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            // Neighbours designed to share their edge (NAT and CLUB) are no overlap.
            const QRect common = shown[i].rect.intersected(shown[j].rect);
            // Both sides must exceed 1 px: a shared strip 1 px wide and 20 px high passes, one of
            // 2 x 2 px is reported.
            if (common.width() > 1 && common.height() > 1) {
                problems << u"%1 and %2 lie over each other"_s.arg(Name(shown[i].widget),
                                                                   Name(shown[j].widget));
            }
        }
    }
    // Qt's offscreen platform has a screen of no particular size: only a real one counts.
    const bool realScreen = QGuiApplication::platformName() != u"offscreen"_s;
    // This check needs the window to be really shown, unlike those above: before that its frame
    // and place are not settled.
    if (const QScreen* screen = window.screen(); realScreen && screen != nullptr && window.isVisible()) {
        const QRect frame = window.frameGeometry();
        if (!screen->availableGeometry().contains(frame)) {
            problems << u"the window (%1 x %2 at %3, %4) does not fit its screen (%5 x %6)"_s
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(screen->availableGeometry().width())
                            .arg(screen->availableGeometry().height());
        }
    }
    return problems;
}
